/*
 * Checks how a capture device is picked from a list by its name and link. score_name turns a name
 * into points, and choose_device goes by those points when no saved link matches and the list
 * holds more than one device. A saved link is matched without regard to ASCII letter case, the
 * same folding that device_key is tested for. The cases are tables: a parameterised suite hands
 * one row at a time to a single check, so a new case needs only a new row. The choice rows share a
 * few sample devices.
 */
#include "capture/devices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ls {
namespace {

// A score is a sum over the keywords found in the name: 10 for a capture keyword, -20 for a camera
// keyword and -5 for "camera" itself. "OBS Virtual Camera" gets -20 for "obs virtual", -20 for
// "virtual" and -5, which is -45. "Elgato Cam Link Camera" stays at 10 + 10 = 20, so there the -5
// is not taken off.
struct ScoreCase {
    const char* name;
    std::int32_t score;
};

class NameScore : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(NameScore, MatchesKeywordTables) { EXPECT_EQ(score_name(GetParam().name), GetParam().score); }

INSTANTIATE_TEST_SUITE_P(
    Names, NameScore,
    ::testing::Values(ScoreCase{"", 0}, ScoreCase{"Microphone Array", 0}, ScoreCase{"USB Video", 10},
                      ScoreCase{"Integrated Camera", -25}, ScoreCase{"HD Webcam C920", -40},
                      ScoreCase{"Integrated Webcam", -40}, ScoreCase{"OBS Virtual Camera", -45},
                      ScoreCase{"Cam Link 4K", 10}, ScoreCase{"Elgato Cam Link Camera", 20},
                      ScoreCase{"Camera", -5}, ScoreCase{"IR Camera", -25},
                      // Every keyword counts once, however often it occurs.
                      ScoreCase{"capture capture CAPTURE", 10},
                      // "game capture", "capture" and "hd60" are all contained.
                      ScoreCase{"Game Capture HD60 S+", 30},
                      ScoreCase{"00-Pro Capture HDMI 4K+", 20}, ScoreCase{"Video (00-0 Pro Capture Quad)", 20},
                      ScoreCase{"Logi BRIO", -20}, ScoreCase{"AVerMedia Live Gamer Ultra", 20},
                      // Full Unicode lower-casing: KELVIN SIGN lowers to "k".
                      ScoreCase{"4\u212A60 Pro MK.2", 10},
                      // "Razer Ripsaw" needs the space; the glued form is unknown.
                      ScoreCase{"RazerRipsaw", 0}));

// Each keyword alone, in capitals, scores its table value; catches a missing
// or misspelt entry in either table.
TEST(NameScore, EveryKeywordAloneInCapitals) {
    const std::vector<std::string> capture_words{
        "CAPTURE",   "MAGEWELL", "ELGATO",      "HD60",     "4K60",    "4K X",    "4K S",         "4K PRO",
        "GAME CAPTURE" /* also "capture" */,   "AVERMEDIA", "LIVE GAMER", "LIVE STREAMER", "CAM LINK",
        "HDMI",      "USB VIDEO", "UVC",        "VIDEO (",  "DECKLINK", "BLACKMAGIC", "RAZER RIPSAW", "EZCAP",
        "GENKI",     "NZXT SIGNAL", "ACASIS",   "HAGIBIS",  "UGREEN",  "STARTECH", "EPIPHAN",      "YUAN",
        "DATAPATH",  "OSPREY",   "J5CREATE",    "MIRABOX",  "GUERMOK"};
    // Guards the list itself: the loop checks only the entries that are there, so one dropped by
    // accident would go unnoticed. A new capture keyword needs a new entry and a new count.
    ASSERT_EQ(capture_words.size(), 34u);
    for (const std::string& word : capture_words) {
        const std::int32_t expected = word == "GAME CAPTURE" ? 20 : 10;
        EXPECT_EQ(score_name(word), expected) << word;
    }
    const std::vector<std::string> camera_words{"BRIO", "KIYO", "WEBCAM",    "FACECAM",     "INTEGRATED", "IR CAMERA",
                                                "C920", "C922", "C930",      "STREAMCAM",   "OBS VIRTUAL", "VIRTUAL"};
    for (const std::string& word : camera_words) {
        // Two of these words contain a second keyword that counts as well: -20 - 5 for IR CAMERA
        // and -20 - 20 for OBS VIRTUAL.
        std::int32_t expected = -20;
        if (word == "IR CAMERA") expected = -25;   // "camera" too
        if (word == "OBS VIRTUAL") expected = -40; // "virtual" too
        EXPECT_EQ(score_name(word), expected) << word;
    }
}

using Devices = std::vector<CaptureDevice>;

// The scores of these names decide the rows below: integrated has -25, usb_video and cam_link 10,
// c920 and integrated_webcam -40, and magewell 20 for "capture" and "hdmi". Renaming one can
// change the device a row should expect.
const CaptureDevice integrated{"Integrated Camera", "\\\\?\\usb#vid_04f2&pid_b6dd#1"};
const CaptureDevice usb_video{"USB Video", "\\\\?\\usb#vid_534d&pid_2109#2"};
const CaptureDevice c920{"HD Webcam C920", "\\\\?\\usb#vid_046d&pid_082d#3"};
const CaptureDevice integrated_webcam{"Integrated Webcam", "\\\\?\\usb#vid_0c45&pid_6a10#4"};
const CaptureDevice magewell{"00-1 Pro Capture HDMI 4K+", "\\\\?\\pci#ven_1cd7&dev_0017#5"};
const CaptureDevice cam_link{"Cam Link 4K", "\\\\?\\usb#vid_0fd9&pid_0066#6"};

struct ChoiceCase {
    const char* what;
    Devices devices;
    std::optional<std::string> saved;
    std::optional<CaptureDevice> expected;
};

class DeviceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DeviceChoice, PicksExpectedDevice) {
    EXPECT_EQ(choose_device(GetParam().devices, GetParam().saved), GetParam().expected) << GetParam().what;
}

// The rows show the order of the rules. A matching saved link wins, even for c920 at -40 against
// magewell at 20. Failing that, a single device is taken whatever its score. Otherwise the best
// score must be above 0, and among equals the last in the list wins. A saved link that matches
// nothing is no error and leaves the choice to the automatic rules.
INSTANTIATE_TEST_SUITE_P(
    Lists, DeviceChoice,
    ::testing::Values(
        ChoiceCase{"empty", {}, std::nullopt, std::nullopt},
        ChoiceCase{"empty with saved link", {}, std::string("\\\\?\\x"), std::nullopt},
        ChoiceCase{"camera loses to usb video", {integrated, usb_video}, std::nullopt, usb_video},
        ChoiceCase{"usb video wins in either order", {usb_video, integrated}, std::nullopt, usb_video},
        ChoiceCase{"single device whatever its score", {integrated}, std::nullopt, integrated},
        ChoiceCase{"two webcams: none", {c920, integrated_webcam}, std::nullopt, std::nullopt},
        ChoiceCase{"best score 0: none",
                   {CaptureDevice{"Integrated Camera", "a"}, CaptureDevice{"Device", "b"}, CaptureDevice{"", "c"}},
                   std::nullopt, std::nullopt},
        ChoiceCase{"equal scores: the later wins", {cam_link, usb_video}, std::nullopt, usb_video},
        ChoiceCase{"equal scores reversed", {usb_video, cam_link}, std::nullopt, cam_link},
        ChoiceCase{"highest score wins", {magewell, usb_video, integrated}, std::nullopt, magewell},
        ChoiceCase{"saved link in other letter case", {magewell, c920},
                   std::string("\\\\?\\USB#VID_046D&PID_082D#3"), c920},
        ChoiceCase{"saved link of an absent device: automatic", {integrated, usb_video},
                   std::string("\\\\?\\usb#vid_2935&pid_0001#9"), usb_video},
        ChoiceCase{"saved link absent, single device", {integrated}, std::string("\\\\?\\gone"), integrated},
        ChoiceCase{"saved link absent, only webcams", {c920, integrated_webcam}, std::string("\\\\?\\gone"),
                   std::nullopt},
        // An unreadable link is empty; only an empty saved link matches it.
        ChoiceCase{"empty saved link matches an empty link", {magewell, CaptureDevice{"Integrated Webcam", ""}},
                   std::string(""), CaptureDevice{"Integrated Webcam", ""}},
        // Letter case is folded for ASCII only.
        ChoiceCase{"non-ASCII case is not folded", {CaptureDevice{"Integrated Webcam", "\\\\?\\\xC3\x84"}, usb_video},
                   std::string("\\\\?\\\xC3\xA4"), usb_video}));

struct LinkCase {
    const char* link;
    bool pcie;
    bool usb;
};

class MagewellLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(MagewellLink, RecognisesVendor) {
    EXPECT_EQ(is_magewell_pcie(GetParam().link), GetParam().pcie) << GetParam().link;
    EXPECT_EQ(is_magewell_usb(GetParam().link), GetParam().usb) << GetParam().link;
}

// The vendor number has to stand in the vendor field: usb#pid_2935&vid_1234 has the right digits
// in the product field and is refused, and ven_1cd8 is off by one digit.
INSTANTIATE_TEST_SUITE_P(
    Links, MagewellLink,
    ::testing::Values(LinkCase{"\\\\?\\pci#ven_1cd7&dev_0017&subsys_00011cd7#4&1#{65e8773d}\\global", true, false},
                      LinkCase{"\\\\?\\PCI#VEN_1CD7&DEV_0054#5&2", true, false},
                      LinkCase{"\\\\?\\usb#vid_2935&pid_0008&mi_00#6&3", false, true},
                      LinkCase{"\\\\?\\USB#VID_2935&PID_0001#7", false, true},
                      LinkCase{"\\\\?\\usb#vid_0fd9&pid_0066#8", false, false},
                      LinkCase{"\\\\?\\pci#ven_1cd8&dev_0017", false, false},
                      LinkCase{"\\\\?\\usb#pid_2935&vid_1234", false, false}, LinkCase{"", false, false}));

// The second literal is written in two pieces because a hex escape takes in every hex digit that
// follows: \x84 directly before 09 would be read as one longer number.
TEST(DeviceKey, LowersAsciiLettersOnly) {
    EXPECT_EQ(device_key("\\\\?\\USB#VID_2935&PID_0008#{E5323777}"), "\\\\?\\usb#vid_2935&pid_0008#{e5323777}");
    // Ä (U+00C4) and digits stay as they are.
    EXPECT_EQ(device_key("AB\xC3\x84" "09z"), "ab\xC3\x84" "09z");
    EXPECT_EQ(device_key(""), "");
}

} // namespace
} // namespace ls
