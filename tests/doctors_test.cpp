// Doctors: the two checks and the stored values.
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

// A name of only a tab is refused as blank, and a phone with a slash is refused. An all-blank
// phone with a padded registration number is accepted: the phone is stored as null and the number
// trimmed.
TEST_F(MasterStore, DoctorInputIsChecked) {
    struct Case {
        Json input;
        const char* message;
    } cases[] = {
        {{{"name", "\t"}}, "validation: Doctor name is required"},
        {{{"name", "Dr. A"}, {"phone", "080/2222"}}, "validation: Phone has invalid characters"},
        {{{"name", "Dr. A"}, {"phone", "   "}, {"registration_no", " MCI/1234 "}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        if (c.message) EXPECT_EQ(fail("create_doctor", {{"input", c.input}}), c.message);
        else {
            Json d = ok("create_doctor", {{"input", c.input}});
            EXPECT_TRUE(d["phone"].is_null());
            EXPECT_EQ(d["registration_no"], "MCI/1234");
        }
    }
    // Only the accepted input may have created a row, so exactly one doctor exists.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doctors"), 1);
}

}  // namespace
}  // namespace tamro
