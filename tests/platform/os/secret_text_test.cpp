#include "platform/os/secret_text.h"

#include <gtest/gtest.h>

namespace velarion {
namespace {

TEST(SecretText, PasswordsAndUrlCredentialsAreHidden) {
    EXPECT_EQ(text::hide_secrets("cannot open imap://mario:p%40ss%3Aw@mail.example.it:143/INBOX", {}),
              "cannot open imap://mario:***@mail.example.it:143/INBOX");
    // As given, in UTF-8 (from Windows-1252) and percent-encoded.
    EXPECT_EQ(text::hide_secrets("a pass\xE0 b pass\xC3\xA0 c pass%C3%A0 d", {"pass\xE0"}), "a *** b *** c *** d");
    EXPECT_EQ(text::hide_secrets("login p@ss:w refused (p%40ss%3Aw)", {"p@ss:w"}), "login *** refused (***)");
    EXPECT_EQ(text::hide_secrets("nothing secret here", {"", "absent"}), "nothing secret here");
    EXPECT_EQ(text::hide_secrets("aaaa", {"aa"}), "******");
}

}  // namespace
}  // namespace velarion
