/*
 * Checks how a direct-capture status is turned into a text key, a name and a text in German or
 * English. A table covers the fixed texts, and a second test covers the failure text, which has
 * the cause filled in.
 */
#include "capture/capture_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ls {
namespace {

struct StatusCase {
    DirectStatus status;
    TextKey key;
    std::string name;
};

TEST(DirectStatusTexts, EveryStatusHasItsKeyAndName) {
    // Eco and Other share one text key, so the user reads the same sentence for both; only the
    // name tells them apart.
    const std::vector<StatusCase> cases = {
        {DirectStatus::of(DirectStatus::Kind::Direct), TextKey::overlay_direct, "Direct"},
        {DirectStatus::of(DirectStatus::Kind::OtherCard), TextKey::reason_only_pro, "OtherCard"},
        {DirectStatus::of(DirectStatus::Kind::MagewellUsb), TextKey::reason_usb, "MagewellUsb"},
        {DirectStatus::no(DirectReason::NoLibrary), TextKey::reason_library_missing, "No(NoLibrary)"},
        {DirectStatus::no(DirectReason::Eco), TextKey::reason_eco, "No(Eco)"},
        {DirectStatus::no(DirectReason::Other), TextKey::reason_eco, "No(Other)"},
        {DirectStatus::no(DirectReason::NotFound), TextKey::reason_card_not_found, "No(NotFound)"},
        {DirectStatus::no(DirectReason::NoSignal), TextKey::reason_no_signal, "No(NoSignal)"},
        {DirectStatus::no(DirectReason::OddSize), TextKey::reason_odd_size, "No(OddSize)"},
        {DirectStatus::of(DirectStatus::Kind::Off), TextKey::reason_switched_off, "Off"},
        {DirectStatus::of(DirectStatus::Kind::FixedFormat), TextKey::reason_fixed_format, "FixedFormat"},
        {DirectStatus::failed("timeout"), TextKey::reason_failed, "Failed(timeout)"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(direct_status_text_key(c.status), c.key);
        EXPECT_EQ(direct_status_name(c.status), c.name);
        for (Language language : {Language::German, Language::English}) {
            const std::string shown = direct_status_text(c.status, language);
            // No placeholder may reach the user, whichever language is chosen.
            EXPECT_EQ(shown.find("{}"), std::string::npos);
            // A failure's text has its cause inserted and so differs from the plain table entry;
            // the next test compares it.
            if (c.status.kind != DirectStatus::Kind::Failed) {
                EXPECT_EQ(shown, text(c.key, language));
            }
        }
    }
}

TEST(DirectStatusTexts, FailedCarriesItsTextInEveryPlaceholder) {
    for (Language language : {Language::German, Language::English}) {
        const std::string templ(text(TextKey::reason_failed, language));
        const std::string shown = direct_status_text(DirectStatus::failed("0x80004005"), language);
        // Comparing with the filled template keeps the test independent of the wording of either
        // translation.
        EXPECT_EQ(shown, fill(templ, "0x80004005"));
        // Needed besides the comparison above: a template without a placeholder would pass that
        // one while losing the error code.
        EXPECT_NE(shown.find("0x80004005"), std::string::npos);
    }
}

} // namespace
} // namespace ls
