// A GStreamer application that animates "progress" with a controller, as
// an editor does: a linear control source from 0 at the first frame to 1
// at the last. Each frame must be the library's at the value the control
// source itself gives for that frame's time.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include "support/library_frames.h"

namespace {

constexpr int kFrames = 9;
// 40 ms, which must agree with the 25/1 framerate in the caps.
constexpr GstClockTime kFrameTime = GST_SECOND / 25;

// The pipeline takes over the new element's floating reference, so callers get a borrowed pointer
// that lives as long as the pipeline and must not unref it.
GstElement *make(const char *factory, GstElement *pipeline)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw std::runtime_error(std::string("no GStreamer element ") + factory);
    gst_bin_add(GST_BIN(pipeline), element);
    return element;
}

void pushFrames(GstElement *source, const RgbaImage &image)
{
    for (int k = 0; k < kFrames; ++k) {
        // Each buffer gets its own copy of the pixels, and the push takes ownership of the buffer,
        // so nothing is unreferenced here.
        GstBuffer *buffer = gst_buffer_new_memdup(image.bytes.data(), image.bytes.size());
        GST_BUFFER_PTS(buffer) = GstClockTime(k) * kFrameTime;
        GST_BUFFER_DURATION(buffer) = kFrameTime;
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(source), buffer), GST_FLOW_OK);
    }
    // Without the end of stream the pull loop in expectControlledFrames would wait forever after
    // the last frame.
    gst_app_src_end_of_stream(GST_APP_SRC(source));
}

void expectControlledFrames(int width, int height)
{
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const RgbaImage a = noiseImage(width, height, 31), b = noiseImage(width, height, 32);
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *src0 = make("appsrc", pipeline), *src1 = make("appsrc", pipeline);
    GstElement *mixer = make("frei0r-mixer-lorvantessima", pipeline);
    GstElement *sink = make("appsink", pipeline);
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width",
                                        G_TYPE_INT, width, "height", G_TYPE_INT, height,
                                        "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
    // The time format makes appsrc treat the buffers' timestamps as stream time, on which the
    // controlled value depends.
    for (GstElement *src : {src0, src1})
        g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    // Frames come out as fast as they are made instead of waiting for the clock.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    ASSERT_TRUE(gst_element_link_pads(src0, "src", mixer, "sink_0"));
    ASSERT_TRUE(gst_element_link_pads(src1, "src", mixer, "sink_1"));
    ASSERT_TRUE(gst_element_link(mixer, sink));

    GstControlSource *control = gst_interpolation_control_source_new();
    // Linear mode has to be set: by default the source doesn't interpolate between its points.
    g_object_set(control, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    GstTimedValueControlSource *timed = GST_TIMED_VALUE_CONTROL_SOURCE(control);
    ASSERT_TRUE(gst_timed_value_control_source_set(timed, 0, 0.0));
    // The last frame's start is 8 * 40 ms = 320 ms, so progress rises by 0.125 a frame and frame
    // 4, at 160 ms, gets 0.5.
    ASSERT_TRUE(gst_timed_value_control_source_set(timed, (kFrames - 1) * kFrameTime, 1.0));
    // An absolute binding hands the control source's value to the property as it is, without
    // mapping it to the property's range.
    ASSERT_TRUE(gst_object_add_control_binding(
        GST_OBJECT(mixer), gst_direct_control_binding_new_absolute(GST_OBJECT(mixer), "progress", control)));

    // appsrc refuses buffers until it is started, so this comes before the pushes. Its queue
    // doesn't block by default, which lets one thread fill the first source completely before the
    // second.
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    pushFrames(src0, a);
    pushFrames(src1, b);
    int frames = 0;
    // The pull blocks until a frame arrives and returns null at the end of the stream. The buffer
    // belongs to the sample, so it is valid only until the sample's unref.
    while (GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        const GstClockTime time = GST_BUFFER_PTS(buffer);
        gdouble progress = -1.0;
        EXPECT_TRUE(gst_control_source_get_value(control, time, &progress));
        RgbaImage frame(width, height);
        EXPECT_EQ(gst_buffer_get_size(buffer), frame.bytes.size());
        gst_buffer_extract(buffer, 0, frame.bytes.data(), frame.bytes.size());
        EXPECT_EQ(firstDifference(frame, libraryFrame(a, b, progress)), "")
            << "frame at " << time << " ns, progress " << progress;
        gst_sample_unref(sample);
        ++frames;
    }
    // Catches dropped or repeated frames, and a stream that ended without giving one, where the
    // loop would have checked nothing.
    EXPECT_EQ(frames, kFrames);
    // A pipeline must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(control);
    gst_object_unref(pipeline);
}

TEST(GstController, AnimatedProgressGivesTheLibrarysFrames)
{
    gst_init(nullptr, nullptr);
    expectControlledFrames(64, 36);
    // 47 pixels make a row of 188 bytes, no multiple of 16, whereas 64 pixels make 256.
    expectControlledFrames(47, 21);
}

}  // namespace
