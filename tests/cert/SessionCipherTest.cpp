// The in-memory cipher of the remembered password and PfxSession.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "cert/PfxSession.h"
#include "cert/SessionCipher.h"

TEST(SessionCipher, RoundTripsEmptyAsciiAndNonAsciiPasswords) {
    const SessionCipher cipher;
    for (const std::string& password :
         std::vector<std::string>{"", "pass1234", "密碼 with spaces", std::string("a\0b", 3)}) {
        EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(password)), password);
    }
}

TEST(SessionCipher, TextIsLowerCaseHexOfNonceCiphertextAndTag) {
    const SessionCipher cipher;
    // Encryption adds 28 bytes: a 12-byte nonce and a 16-byte tag, which is 56 hex digits. Eight
    // password bytes add 16 digits, giving 72, so the ciphertext is as long as the password.
    EXPECT_EQ(cipher.Encrypt("").size(), 56U);
    const std::string text = cipher.Encrypt("12345678");
    EXPECT_EQ(text.size(), 72U);
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]+")));
}

TEST(SessionCipher, SamePasswordTwiceGivesDifferentTexts) {
    const SessionCipher cipher;
    // Each call uses a fresh nonce, so equal passwords give different texts that both decrypt.
    const std::string first = cipher.Encrypt("secret");
    const std::string second = cipher.Encrypt("secret");
    EXPECT_NE(first, second);
    EXPECT_EQ(cipher.Decrypt(first), "secret");
    EXPECT_EQ(cipher.Decrypt(second), "secret");
}

TEST(SessionCipher, AnyChangedDigitFailsToFinalize) {
    const SessionCipher cipher;
    const std::string text = cipher.Encrypt("secret");
    // nonce, ciphertext and tag digits
    for (const std::size_t position :
         {std::size_t{0}, std::size_t{23}, std::size_t{24}, std::size_t{35}, text.size() - 1}) {
        std::string changed = text;
        // Swaps '0' and '1' and turns any other digit into '0', so the digit always changes.
        changed[position] = changed[position] == '0' ? '1' : '0';
        try {
            cipher.Decrypt(changed);
            FAIL() << position;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to finalize decryption");
        }
    }
}

TEST(SessionCipher, TextOfAnotherKeyDoesNotDecrypt) {
    const SessionCipher mine;
    const SessionCipher other;
    // Two separately constructed ciphers do not share a key.
    EXPECT_THROW(mine.Decrypt(other.Encrypt("secret")), std::runtime_error);
}

TEST(SessionCipher, ShortOrOddTextsAreRefused) {
    const SessionCipher cipher;
    const std::string text = cipher.Encrypt("");
    // The empty text, 54 digits (fewer than the 56 minimum), an odd length, and a text with its
    // first digit removed (61 digits) are all refused.
    EXPECT_THROW(cipher.Decrypt(""), std::runtime_error);
    EXPECT_THROW(cipher.Decrypt(text.substr(0, 54)), std::runtime_error);
    EXPECT_THROW(cipher.Decrypt(text + "0"), std::runtime_error);
    EXPECT_THROW(cipher.Decrypt(cipher.Encrypt("abc").substr(1)), std::runtime_error);
}

TEST(SessionCipher, PairNotStartingWithAHexDigitIsAnInvalidArgument) {
    const SessionCipher cipher;
    std::string text = cipher.Encrypt("secret");
    // Index 2 is the first character of the second hex pair.
    text[2] = 'g';
    try {
        cipher.Decrypt(text);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
}

TEST(PfxSession, RemembersPathAndPasswordUntilCleared) {
    // PfxSession's state is static and shared by every test in the process, so each test starts by
    // clearing it.
    PfxSession::Clear();
    EXPECT_FALSE(PfxSession::HasCredentials());
    PfxSession::SetPath("/home/u/cert/A.pfx");
    // A path alone is not enough. HasCredentials also needs a remembered password.
    EXPECT_FALSE(PfxSession::HasCredentials());
    PfxSession::RememberMima("第一");
    PfxSession::RememberMima("second");  // replaces the first
    EXPECT_TRUE(PfxSession::HasCredentials());
    EXPECT_EQ(PfxSession::RecallMima(), "second");
    EXPECT_EQ(PfxSession::GetPath(), "/home/u/cert/A.pfx");
    PfxSession::Clear();
    EXPECT_FALSE(PfxSession::HasCredentials());
    EXPECT_EQ(PfxSession::GetPath(), "");
    // After Clear, recalling the password throws instead of returning empty text.
    EXPECT_THROW(PfxSession::RecallMima(), std::runtime_error);
}

TEST(PfxSession, EmptyPasswordCountsAsRemembered) {
    PfxSession::Clear();
    PfxSession::SetPath("p");
    // An empty password still counts as remembered.
    PfxSession::RememberMima("");
    EXPECT_TRUE(PfxSession::HasCredentials());
    EXPECT_EQ(PfxSession::RecallMima(), "");
    // Cleared again so this test's path and password do not carry into later tests.
    PfxSession::Clear();
}
