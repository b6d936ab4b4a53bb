// minisign files made by the real `minisign` command with the test-only keys under
// fixtures/update: parsing, verification, and the texts the update shows for each refusal.

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/lib/encoding.h"
#include "core/lib/unicode_text.h"
#include "core/update/minisign.h"
#include "core/update/signature_check.h"

using namespace remdex;

namespace {

// Without REMDEX_FIXTURES the path is relative, so the tests must be started from the folder that
// holds tests/fixtures. Binary mode matters because signatures cover the exact octets.
std::string fixture(const std::string& name) {
    const char* root = std::getenv("REMDEX_FIXTURES");
    std::ifstream in(std::string(root ? root : "tests/fixtures") + "/update/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be opened reads as empty text and is reported here. ASSERT is not
    // possible in a function that returns a value, so the caller goes on with the empty text.
    EXPECT_FALSE(text.str().empty()) << "missing fixture " << name;
    return text.str();
}

// Encodes with libsodium directly, so the inputs do not depend on the project's own Base64 code.
// The length libsodium gives counts a terminating zero: 3 octets need 4 characters but 5 places.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

// Only a view: the string must outlive it. A temporary passed inside a call, as in
// octets(fixture(...)), lasts until that call's full expression ends.
std::span<const std::uint8_t> octets(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Changes the first occurrence in a copy. A missing `from` fails the test, because otherwise the
// untouched file would be tried as if it had been altered.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Line `index` (0-based) of a file.
std::string line(const std::string& text, int index) {
    std::istringstream in(text);
    std::string current;
    for (int i = 0; i <= index; ++i) std::getline(in, current);
    return current;
}

}  // namespace

TEST(Minisign, VerifiesAPreHashedSignatureAndReadsItsTrustedComment) {
    auto key = minisign::parse_public_key(fixture("test-only-update.pub"));
    ASSERT_TRUE(key) << key.error();
    auto signature = minisign::parse_signature(fixture("package.txt.minisig"));
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->trusted_comment, "test-only package");
    // verify compares these ids before it looks at the signature itself, which is why a foreign
    // key gets its own reason further down.
    EXPECT_EQ(signature->key_id, key->key_id);

    auto verified = minisign::verify(*key, *signature, octets(fixture("package.txt")));
    EXPECT_TRUE(verified) << verified.error();
    // The update check takes the whole key and signature files wrapped in Base64 once more, while
    // the package is passed as plain octets.
    EXPECT_TRUE(check_update_signature(base64(fixture("test-only-update.pub")), base64(fixture("package.txt.minisig")),
                                       octets(fixture("package.txt"))));
}

TEST(Minisign, AcceptsCarriageReturnsAndAMissingFinalLineFeed) {
    std::string crlf;
    for (char c : fixture("package.txt.minisig")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Drops the last two characters, the final "\r\n", so that the global signature line ends with
    // the text itself.
    auto signature = minisign::parse_signature(crlf.substr(0, crlf.size() - 2));
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->trusted_comment, "test-only package");
    auto key = minisign::parse_public_key(fixture("test-only-update.pub"));
    // The global signature covers the trusted comment, so a carriage return left at its end would
    // make this fail.
    EXPECT_TRUE(minisign::verify(*key, *signature, octets(fixture("package.txt"))));
}

TEST(Minisign, RefusesWhatTheKeyDidNotSign) {
    const std::string key = base64(fixture("test-only-update.pub"));
    const std::string package = fixture("package.txt");
    const std::string good = fixture("package.txt.minisig");
    const std::string legacy = fixture("package.txt.legacy.minisig");
    const std::string other = fixture("package.txt.other.minisig");

    // The other key's signature wearing our key id: the id alone proves nothing.
    auto other_record = *decode_base64_text(line(other, 1));
    auto our_record = *decode_base64_text(line(good, 1));
    // A record is a two-octet algorithm tag, an eight-octet key id, then the signature. Replacing
    // 8 octets from position 2 therefore changes the id and nothing else.
    other_record.replace(2, 8, our_record.substr(2, 8));
    const std::string forged_id = replace(other, line(other, 1), base64(other_record));

    struct Case {
        const char* what;
        std::string signature;
        std::string package;
        const char* reason;  // from minisign::verify
    };
    // The reasons show how far each case gets. The forged id passes the id check and fails on the
    // file's signature. The changed trusted comment passes that too, since the file's signature
    // does not cover it, and fails only on the global one.
    const Case cases[] = {
        {"legacy algorithm", legacy, package, "legacy signature algorithm refused"},
        {"another key", other, package, "signed with another key"},
        {"another key with our key id", forged_id, package, "signature does not match the file"},
        {"one byte of the file changed", good, replace(package, "Remdex", "Remdez"), "signature does not match the file"},
        {"file cut short", good, package.substr(0, package.size() - 1), "signature does not match the file"},
        {"trusted comment changed", replace(good, "test-only package", "test-only packagf"), package,
         "global signature does not match the trusted comment"},
    };
    auto parsed_key = minisign::parse_public_key(fixture("test-only-update.pub"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto signature = minisign::parse_signature(c.signature);
        // Each of these files is well formed, so parsing has to succeed: the refusal belongs to
        // verify.
        ASSERT_TRUE(signature) << signature.error();
        auto verified = minisign::verify(*parsed_key, *signature, octets(c.package));
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), c.reason);
        auto checked = check_update_signature(key, base64(c.signature), octets(c.package));
        ASSERT_FALSE(checked);
        // The update shows one text for all these reasons; the precise one is available only from
        // minisign::verify.
        EXPECT_EQ(checked.error(), "Signature de la mise à jour invalide : fichier refusé");
    }
}

TEST(Minisign, EachUnusableInputHasItsText) {
    const std::string key_file = fixture("test-only-update.pub");
    const std::string key = base64(key_file);
    const std::string signature_file = fixture("package.txt.minisig");
    const std::string signature = base64(signature_file);
    const std::string package = fixture("package.txt");
    const std::string bad_key = "Clé publique invalide";
    const std::string unreadable = "Signature illisible";
    const std::string refused = "Signature de la mise à jour invalide : fichier refusé";

    // A record with another algorithm tag: the same bytes, first two changed.
    auto key_record = *decode_base64_text(line(key_file, 1));
    // Only index 1 is written, the second octet of the two-octet tag. The length and the rest of
    // the record stay intact, so the tag alone causes the refusal.
    key_record[1] = 'X';
    auto signature_record = *decode_base64_text(line(signature_file, 1));
    signature_record[1] = 'X';

    struct Case {
        const char* what;
        std::string key;
        std::string signature;
        std::string expected;
    };
    // Each case spoils one input and leaves the other good. Forty Base64 characters are still
    // valid Base64 but give 30 octets, where a key record has 42, so it is the length that is
    // refused. A signature that is not Base64 or not UTF-8 is "illisible"; one that decodes to
    // text but not to a usable signature is refused like a wrong one.
    const Case cases[] = {
        {"no key built in", "", signature, bad_key},
        {"key not Base64", "not base64!", signature, bad_key},
        {"key without padding", key.substr(0, key.find('=')), signature, bad_key},
        {"key not UTF-8", base64("\xff\xfe"), signature, bad_key},
        {"key without its comment line", base64(line(key_file, 1) + "\n"), signature, bad_key},
        {"key record cut short", base64(replace(key_file, line(key_file, 1), line(key_file, 1).substr(0, 40))),
         signature, bad_key},
        {"key of another algorithm", base64(replace(key_file, line(key_file, 1), base64(key_record))), signature,
         bad_key},
        {"signature not Base64", key, "%%%", unreadable},
        {"signature not UTF-8", key, base64("untrusted comment: \xc3\x28\n"), unreadable},
        {"signature empty", key, "", refused},
        {"signature is some other text", key, base64("hello\n"), refused},
        {"signature without its trusted comment",
         key, base64(replace(signature_file, "trusted comment: test-only package\n", "")), refused},
        {"signature of an unknown algorithm", key,
         base64(replace(signature_file, line(signature_file, 1), base64(signature_record))), refused},
        {"global signature cut short", key,
         base64(replace(signature_file, line(signature_file, 3), line(signature_file, 3).substr(0, 20))), refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto checked = check_update_signature(c.key, c.signature, octets(package));
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.expected);
    }
}

TEST(Minisign, Utf8AndBase64AreStrict) {
    struct Utf8Case {
        std::string text;
        bool valid;
    };
    // The refused sequences break different UTF-8 rules: a lead octet without its continuation, an
    // overlong form of "/", a surrogate (U+D800), a value past U+10FFFF, an octet that never
    // occurs, and a continuation without a lead.
    const Utf8Case utf8[] = {
        {"", true},           {"plain", true},         {"d\xc3\xa9j\xc3\xa0", true}, {"\xe2\x80\x99", true},
        {"\xf0\x9f\x93\x85", true}, {"\xc3", false},    {"\xc0\xaf", false},          {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false}, {"\xff", false},   {"a\x80", false},
    };
    for (const auto& c : utf8) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;

    EXPECT_EQ(decode_base64_text("UmVtZGV4"), "Remdex");
    // Four octets fill one group of four characters and leave one octet over, written as two
    // characters and "==".
    EXPECT_EQ(decode_base64_text("UmVtZA=="), "Remd");
    EXPECT_FALSE(decode_base64_text("UmVtZA"));       // padding required
    EXPECT_FALSE(decode_base64_text("UmVt ZGV4"));    // no spaces
    EXPECT_FALSE(decode_base64_text("UmVtZGV4\n"));   // nor a line feed
    EXPECT_FALSE(decode_base64_text("_-8="));          // URL alphabet
}
