// The edit file's grammar: what a person writes by hand is read as meant,
// and every bad line is refused with the file's name, its number and what
// is wrong.

#include <gtest/gtest.h>

#include <string>

#include "cli/edit_file.h"
#include "support/render_error.h"

namespace {

// One text puts together what a hand-written file may hold: a comment line, an empty line,
// indentation, a comment after a statement, a quoted name, a \r\n ending and an absolute path.
// Each has to be passed over or read without upsetting the lines after it.
TEST(EditFile, ReadsInputsPointsHoldsAndTransitions)
{
    const EditList list = parseEditText("# holiday\n"
                                        "\n"
                                        "input title.png hold 3\n"
                                        "  transition 0.5   # slow\n"
                                        "input \"day \\\"one\\\".mp4\" in 12.5 out 40\r\n"
                                        "input /abs/day2.mp4 out 7\n",
                                        "edits/holiday.edit");
    // ASSERT and not EXPECT: the checks below index the list, so the test has to stop here if it
    // is short.
    ASSERT_EQ(list.inputs.size(), 3u);
    EXPECT_EQ(list.inputs[0].file, "edits/title.png");  // relative to the edit file
    EXPECT_EQ(list.inputs[0].hold, 3.0);
    // Inside quotes \" stands for a plain quote and the space is part of the name; the edit file's
    // folder is still put in front.
    EXPECT_EQ(list.inputs[1].file, "edits/day \"one\".mp4");
    EXPECT_EQ(list.inputs[1].in, 12.5);
    // This line ends in \r\n, so the 40 is read as a number only if the carriage return is not
    // taken as part of it.
    EXPECT_EQ(list.inputs[1].out, 40.0);
    // Comment lines and empty lines count too: this is the second input but the fifth line of the
    // text.
    EXPECT_EQ(list.inputs[1].where, "edits/holiday.edit:5");
    // An absolute path stays as written, with no "edits/" before it.
    EXPECT_EQ(list.inputs[2].file, "/abs/day2.mp4");
    EXPECT_FALSE(list.inputs[2].in);
    // Three inputs have two gaps, and each gap has its entry although the text holds one
    // transition line.
    ASSERT_EQ(list.transitions.size(), 2u);
    EXPECT_EQ(list.transitions[0], 0.5);
    EXPECT_FALSE(list.transitions[1]);  // --duration's
}

// "cut" and "transition 0" are both a transition of no frames.
TEST(EditFile, ReadsCutsAsTransitionsOfNoSeconds)
{
    const EditList list =
        parseEditText("input a.mp4\ncut\ninput b.mp4\ntransition 0\ninput c.mp4\ninput d.mp4\n", "e.edit");
    // Four inputs make three gaps: the cut, the transition of 0, and one with no line at all.
    ASSERT_EQ(list.transitions.size(), 3u);
    // A written cut is expected as the value 0.0, while the gap with no line is expected to hold
    // nothing; the two must stay apart, or --duration would replace a cut.
    EXPECT_EQ(list.transitions[0], 0.0);
    EXPECT_EQ(list.transitions[1], 0.0);
    EXPECT_FALSE(list.transitions[2]);  // --duration's
}

// The film's curtain lines, anywhere: a picture's name from the file's
// folder, a colour as it is.
TEST(EditFile, ReadsTheFilmsCurtainLines)
{
    // open-film stands before the first input, where a transition would be refused, and curtains
    // stands between two inputs without filling the gap there. The picture's name has a space and
    // so needs its quotes.
    const EditList list = parseEditText("open-film 0.5\ninput a.mp4\ncurtains \"red curtain.png\"\ninput b.mp4\n"
                                        "close-film 2\n",
                                        "edits/e.edit");
    EXPECT_EQ(list.openFilm, 0.5);
    EXPECT_EQ(list.closeFilm, 2.0);
    EXPECT_EQ(list.curtains, "edits/red curtain.png");
    // The quotes keep the # from starting a comment; the bare form is among the refused lines
    // below. No folder is put before a colour.
    EXPECT_EQ(parseEditText("curtains \"#102030\"\ninput a.mp4\ninput b.mp4\n", "edits/e.edit").curtains, "#102030");
}

// A transition's words after its seconds, in any order; what a line leaves
// out is left to the command line.
TEST(EditFile, ReadsEachTransitionsShapeWords)
{
    // The easing comes first, last or alone, and the direction words change places, so reading by
    // position would fail here.
    const EditList list = parseEditText("input a.png\n"
                                        "transition 1.5 ease-in closing down\n"
                                        "input b.png\n"
                                        "transition 2 across opening linear\n"
                                        "input c.png\n"
                                        "transition 0.5 ease-in-out\n"
                                        "input d.png\n"
                                        "input e.png\n",
                                        "e.edit");
    // shapes runs in step with transitions, one entry for each of the four gaps between five
    // inputs, including the last gap, which has no line.
    ASSERT_EQ(list.shapes.size(), 4u);
    ASSERT_EQ(list.transitions.size(), 4u);
    EXPECT_EQ(list.transitions[0], 1.5);
    EXPECT_EQ(list.shapes[0].easing, LORVANTESSIMA_EASE_IN);
    EXPECT_EQ(list.shapes[0].closing, true);
    EXPECT_EQ(list.shapes[0].down, true);
    EXPECT_EQ(list.transitions[1], 2.0);
    EXPECT_EQ(list.shapes[1].easing, LORVANTESSIMA_LINEAR);
    // "opening" is written on this line, so false is expected as a value. The third transition
    // names no such word, and its entry is checked for holding nothing.
    EXPECT_EQ(list.shapes[1].closing, false);
    EXPECT_EQ(list.shapes[1].down, false);
    EXPECT_EQ(list.shapes[2].easing, LORVANTESSIMA_EASE_IN_OUT);
    EXPECT_FALSE(list.shapes[2].closing);
    EXPECT_FALSE(list.shapes[2].down);
    EXPECT_FALSE(list.transitions[3]);  // no line: all the command line's
    // One of the three being set is enough to fail this.
    EXPECT_FALSE(list.shapes[3].easing || list.shapes[3].closing || list.shapes[3].down);
}

// level and mute may come before, between or after the points, and a level may be written with or
// without dB and with a plus sign: "+3" is read as 3 dB.
TEST(EditFile, ReadsEachInputsSoundLevelOrMuteBesideItsPoints)
{
    const EditList list = parseEditText("input a.mp4 level -6dB in 1\n"
                                        "input b.mp4 in 2 mute out 3\n"
                                        "input c.mp4 level +3\n"
                                        "input d.mp4\n",
                                        "e.edit");
    EXPECT_EQ(list.inputs[0].levelDb, -6.0);
    EXPECT_EQ(list.inputs[0].in, 1.0);
    EXPECT_TRUE(list.inputs[1].mute);
    EXPECT_EQ(list.inputs[1].in, 2.0);
    EXPECT_EQ(list.inputs[1].out, 3.0);
    EXPECT_EQ(list.inputs[2].levelDb, 3.0);
    EXPECT_FALSE(list.inputs[3].levelDb || list.inputs[3].mute);
}

TEST(EditFile, AByteOrderMarkAtTheStartIsNothing)
{
    // As editors on Windows save UTF-8; elsewhere in the file it is text.
    const EditList list = parseEditText("\xef\xbb\xbfinput a.png hold 1\ntransition 0.5\ninput b.png\n", "e.edit");
    ASSERT_EQ(list.inputs.size(), 2u);
    EXPECT_EQ(list.inputs[0].file, "a.png");
    EXPECT_EQ(list.transitionWhere[0], "e.edit:2");
}

// Each text is parsed under the name "e.edit" and must throw a UsageError that begins with the
// message beside it. Messages with no line number belong to faults of the file as a whole, such as
// too few inputs or a transition after the last one.
TEST(EditFile, RefusesEveryBadLineNamingIt)
{
    const struct {
        // message may be just the start of the full text, as in "e.edit: holds one input".
        const char *text, *message;
    } cases[] = {
        {"input a.png\nclip b.mp4\n", "e.edit:2: \"clip\" is not input, transition or cut"},
        {"input\ninput b.mp4\n", "e.edit:1: input: needs a file name"},
        {"input a.png\ninput \"b.mp4\n", "e.edit:2: a quoted name has no closing \""},
        {"input a.png\ninput \"b\"c.mp4\n", "e.edit:2: a quoted name runs into what follows it"},
        {"input a.png\ninput b.mp4 from 2\n", "e.edit:2: \"from\" is not in, out, hold, level or mute"},
        {"input a.png\ninput b.mp4 in\n", "e.edit:2: in: needs a number of seconds"},
        {"input a.png\ninput b.mp4 in 1 in 2\n", "e.edit:2: in: given twice"},
        {"input a.png\ninput b.mp4 in -1\n", "e.edit:2: in: \"-1\" is not a number of seconds from 0"},
        {"input a.png\ninput b.mp4 out 0\n", "e.edit:2: out: \"0\" is not a number of seconds above 0"},
        {"input a.png\ninput b.mp4 in 1,5\n", "e.edit:2: in: \"1,5\" is not a number of seconds"},
        {"input a.png\ninput b.mp4 in 3 out 2\n", "e.edit:2: out must come after in"},
        {"input a.png hold 2 in 1\ninput b.mp4\n", "e.edit:1: hold is for a picture, in and out for a clip"},
        {"transition 1\ninput a.png\ninput b.png\n", "e.edit:1: transition: comes before any input"},
        {"input a.png\ntransition 1\ntransition 2\ninput b.png\n", "e.edit:3: transition: a second transition or cut"},
        {"input a.png\ncut\ntransition 2\ninput b.png\n", "e.edit:3: transition: a second transition or cut"},
        {"cut\ninput a.png\ninput b.png\n", "e.edit:1: cut: comes before any input"},
        {"open-film 1\nopen-film 2\ninput a.png\ninput b.png\n", "e.edit:2: open-film: given twice"},
        {"input a.png\ninput b.png\nclose-film\n", "e.edit:3: close-film: takes one number of seconds"},
        {"input a.png\ninput b.png\nclose-film -1\n", "e.edit:3: close-film: \"-1\" is not a number of seconds above 0"},
        {"curtains a.png b.png\ninput a.png\ninput b.png\n", "e.edit:1: curtains: takes one colour or picture"},
        {"curtains #102030\ninput a.png\ninput b.png\n", "e.edit:1: curtains: takes one colour or picture (# starts a comment"},
        {"curtains red.png\ncurtains black\ninput a.png\ninput b.png\n", "e.edit:2: curtains: given twice"},
        {"input a.png\ncut 1\ninput b.png\n", "e.edit:2: cut: takes nothing after it"},
        {"input a.png\ntransition 0 ease-in\ninput b.png\n", "e.edit:2: transition: 0 s is a cut, which has no shape"},
        {"input a.png\ninput b.png\ncut\n", "e.edit: ends with a transition or cut"},
        {"input a.png\ntransition\ninput b.png\n", "e.edit:2: transition: takes one number of seconds"},
        {"input a.png\ntransition -1\ninput b.png\n", "e.edit:2: transition: \"-1\" is not a number of seconds from 0"},
        {"input a.png\ninput b.png\ntransition 1\n", "e.edit: ends with a transition"},
        {"input a.png\ntransition 1 fast\ninput b.png\n",
         "e.edit:2: transition: \"fast\" is not an easing (linear, ease-in, ease-out or ease-in-out), opening or "
         "closing, or across or down"},
        {"input a.png\ntransition 1 ease-in linear\ninput b.png\n", "e.edit:2: transition: ease-in and linear: choose one"},
        {"input a.png\ntransition 1 opening closing\ninput b.png\n", "e.edit:2: transition: opening and closing: choose one"},
        {"input a.png\ntransition 1 down across\ninput b.png\n", "e.edit:2: transition: down and across: choose one"},
        {"input a.png\ntransition 1 2\ninput b.png\n", "e.edit:2: transition: \"2\" is not an easing"},
        {"input a.png\ntransition closing\ninput b.png\n", "e.edit:2: transition: \"closing\" is not a number of seconds"},
        {"input a.png\ntransition 1 Down\ninput b.png\n", "e.edit:2: transition: \"Down\" is not an easing"},
        {"# nothing\n", "e.edit: holds no input: an edit needs two or more"},
        {"input a.png\n", "e.edit: holds one input"},
        {"input -\ninput b.png\n", "e.edit:1: input: standard input cannot be one"},
        {"input a.mp4 level\ninput b.png\n", "e.edit:1: level: needs a level in dB"},
        {"input a.mp4 level loud\ninput b.png\n", "e.edit:1: level: \"loud\" is not a level from -60dB to 20dB"},
        {"input a.mp4 level 21dB\ninput b.png\n", "e.edit:1: level: \"21dB\" is not a level"},
        {"input a.mp4 mute level -3dB\ninput b.png\n", "e.edit:1: mute and level: not both"},
        {"input a.mp4 mute mute\ninput b.png\n", "e.edit:1: mute: given twice"},
        {"input a.png\n\xef\xbb\xbfinput b.png\n", "e.edit:2: \"\xef\xbb\xbfinput\" is not input, transition or cut"},
    };
    for (const auto &c : cases) {
        // All cases fail at the same few lines, so the trace adds the text being parsed to tell
        // them apart.
        SCOPED_TRACE(c.text);
        try {
            parseEditText(c.text, "e.edit");
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError &e) {
            // rfind from position 0 can match only at the very start, so a result of 0 means
            // "begins with" and anything else is npos.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

// The failure has to come as a UsageError, the same type a bad line gives, so a caller can report
// both in one way.
TEST(EditFile, AFileThatCannotBeReadIsNamed)
{
    try {
        readEditFile("/nonexistent/e.edit");
        FAIL() << "read";
    } catch (const UsageError &e) {
        // Only the start is compared, which leaves open what follows "cannot be read".
        EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/e.edit: cannot be read", 0), 0u) << e.what();
    }
}

}  // namespace
