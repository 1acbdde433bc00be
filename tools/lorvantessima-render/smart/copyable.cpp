/*
 * Decides whether clips can go into an output as copied packets. The output side comes first:
 * splicingCodec asks whether container and encoder can join copied packets and yields the codec to
 * copy. unfit then holds one clip against that codec and the output's timing, size, colour and
 * turn, and returns the first mismatch as a phrase for a message. splicesIntoHevc answers a
 * separate question, by trying the encoder choice. No state is kept between calls, and codecs are
 * compared by address, so each NalCodec has to be a single shared object.
 */
#include "smart/copyable.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

#include "support/render_error.h"

namespace {

bool sameColour(const Colour &a, const Colour &b)
{
    return a.rgb == b.rgb && a.matrix == b.matrix && a.fullRange == b.fullRange && a.primaries == b.primaries &&
           a.transfer == b.transfer;
}

}  // namespace

const NalCodec *encodedCodec(const EncoderProfile &encoder)
{
    // The encoder's own codec: "vp9" gives way to VP8's libvpx in a build
    // without libvpx-vp9.
    const AVCodec *codec = avcodec_find_encoder_by_name(encoder.encoder);
    // Null covers both a build of FFmpeg without this encoder and a codec nalCodecOf does not
    // know.
    return codec ? nalCodecOf(codec->id) : nullptr;
}

const NalCodec *splicingCodec(const ContainerProfile &container, const EncoderProfile &encoder, std::string &why)
{
    if (!container.splices) {
        why = "the output is not an " + splicingContainers() + " video";
        return nullptr;
    }
    const NalCodec *codec = encodedCodec(encoder);
    if (!encoder.splices || !codec) {
        why = "the output is not encoded with " + splicingEncoders();
        return nullptr;
    }
    // VP9 is copied into Matroska and WebM, which need no sample entry.
    if (!codec->inBandSampleEntry() && container.sampleEntryTags) {
        why = std::string("the output is not an .mkv or .webm video, as ") + codec->name() + " needs";
        return nullptr;
    }
    return codec;
}

std::string unfit(const MediaInput &input, const ClipPacketReader &reader, const NalCodec &codec,
                  const Timing &timing, Size size, const Colour &colour, int quarterTurns)
{
    const AVCodecParameters &par = reader.parameters();
    // A clip of neither codec has a null codec here, which never equals the address of `codec`, so
    // it is refused too.
    if (reader.codec() != &codec)
        return std::string("it is ") + avcodec_get_name(par.codec_id) + ", not " + codec.name();
    // YUVJ420P has YUV420P's layout and differs in range alone, which sameColour compares further
    // down.
    if (par.format != AV_PIX_FMT_YUV420P && par.format != AV_PIX_FMT_YUVJ420P) {
        const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par.format));
        return std::string("its pixels are ") + (name ? name : "of an unknown format") + ", not 8-bit 4:2:0";
    }
    // A turned clip is copied only into an output turned alike: its
    // stored size is compared with the output's turned back.
    const int turns = input.shape().quarterTurns;
    if (turns != quarterTurns)
        return turns == 0           ? "it is not turned by a tag as the first clip is"
               : quarterTurns == 0 ? "it is turned a quarter or half turn by a tag"
                                   : "it is turned by a tag otherwise than the first clip";
    if (input.shape().sarNum != input.shape().sarDen)
        return "its pixels are not square";
    // An odd number of quarter turns swaps the sides: for an output of 1080x1920 with one turn,
    // the stored pictures must be 1920x1080. Two turns leave the sides as they are.
    const Size stored = turns % 2 ? Size{size.height, size.width} : size;
    if (par.width != stored.width || par.height != stored.height)
        return "it is " + std::to_string(par.width) + "x" + std::to_string(par.height) + ", the output " +
               std::to_string(stored.width) + "x" + std::to_string(stored.height);
    if (input.nativeSize() != size)
        return "it is turned or has pixels that are not square";
    // A stream that does not state its field order passes as progressive.
    if (par.field_order != AV_FIELD_PROGRESSIVE && par.field_order != AV_FIELD_UNKNOWN)
        return "it is interlaced";
    if (!input.frameRate() || !(*input.frameRate() == timing.fps))
        return "its frame rate is not the output's " + timing.fps.text();
    if (!sameColour(input.colour(), colour))
        return "its colour is not the output's";
    return "";
}

bool splicesIntoHevc(const ContainerProfile &container)
{
    // The names are C strings: without the std::string, == would compare addresses.
    const bool carried = std::any_of(container.codecs.begin(), container.codecs.end(),
                                     [](const char *codec) { return std::string(codec) == "hevc"; });
    if (!carried)
        return false;
    try {
        // Called only to see whether it throws; the choice itself is dropped.
        chooseEncoder(container, EncoderSettings{"hevc", {}, {}}, "");
    } catch (const RenderError &) {
        return false;  // this build of FFmpeg lacks libx265: the container's own codec
    }
    return true;
}
