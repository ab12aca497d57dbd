/*
 * Tests how profile lines become a connection target string and an attach request, and how that
 * request is encoded into a database parameter block. Each case feeds "Key=Value" lines through
 * Profile and parseOptions into ConnectionOptions. databaseString then formats server, port and
 * database by protocol. makeAttachRequest turns the options and a client version number into an
 * ordered list of tagged parameters. encodeParameterBlock writes that list through the client
 * library's IUtil, and readBack parses the bytes again with the client's own builder, so the
 * encoded block is checked as the client reads it.
 */
#include "db/AttachRequest.h"

#include "db/ClientLibrary.h"
#include "db/Status.h"

#include <algorithm>
#include <firebird/Interface.h>
#include <gtest/gtest.h>

using namespace vessora::db;

namespace {

// Each string stands for one line of a profile file, so options are built exactly as a loaded file
// would give them.
ConnectionOptions optionsOf(std::vector<std::string> lines) {
    return parseOptions(Profile(std::move(lines)));
}

// One row of the parameterized table: name only labels the case, lines are profile lines, expected
// is the whole database string.
struct DatabaseCase {
    const char* name;
    std::vector<std::string> lines;
    const char* expected;
};
// gtest calls this to print a failing parameter, so failures show the case name instead of the raw
// struct.
void PrintTo(const DatabaseCase& c, std::ostream* os) {
    *os << c.name;
}

class DatabaseStrings : public testing::TestWithParam<DatabaseCase> {};

// databaseString depends only on the parsed options; no server is contacted.
TEST_P(DatabaseStrings, FollowTheProtocol) {
    EXPECT_EQ(databaseString(optionsOf(GetParam().lines)), GetParam().expected);
}

// Port is read as a number, "$BEE" as hex (0xBEE = 3054), and text that is no number becomes 0 but
// is still written; without Port the "/port" part is dropped, and a missing server leaves the
// string starting with ":". The name generator's names use underscores because gtest allows only
// letters, digits and underscores in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseStrings,
    testing::Values(
        DatabaseCase{"tcpip_port",
                     {"Protocol=TCPIP", "Server=db1", "Port=3051", "Database=/d/a.fdb"},
                     "db1/3051:/d/a.fdb"},
        DatabaseCase{"tcpip_case_insensitive",
                     {"Protocol=tcpip", "Server=h", "Port=1", "Database=x"},
                     "h/1:x"},
        DatabaseCase{"tcpip_port_hex",
                     {"Protocol=TCPIP", "Server=h", "Port=$BEE", "Database=x"},
                     "h/3054:x"},
        DatabaseCase{"tcpip_port_not_number",
                     {"Protocol=TCPIP", "Server=h", "Port=abc", "Database=x"},
                     "h/0:x"},
        DatabaseCase{"tcpip_no_port", {"Protocol=TCPIP", "Server=h", "Database=x"}, "h:x"},
        DatabaseCase{"tcpip_empty_server", {"Protocol=TCPIP", "Database=x"}, ":x"},
        DatabaseCase{
            "netbeui_port", {"Protocol=NetBEUI", "Server=h", "Port=5", "Database=x"}, "\\\\h@5\\x"},
        DatabaseCase{"netbeui", {"Protocol=NETBEUI", "Server=h", "Database=x"}, "\\\\h\\x"},
        DatabaseCase{"spx", {"Protocol=SPX", "Server=h", "Port=5", "Database=x"}, "h@x"},
        DatabaseCase{
            "local_with_server", {"Protocol=Local", "Server=h", "Port=5", "Database=x"}, "h/5:x"},
        DatabaseCase{"local_alone", {"Protocol=Local", "Port=5", "Database=/d/x.fdb"}, "/d/x.fdb"},
        DatabaseCase{"no_protocol", {"Database=/d/x.fdb"}, "/d/x.fdb"},
        DatabaseCase{"unknown_protocol", {"Protocol=Carrier", "Server=h", "Database=x"}, "h:x"}),
    [](const auto& info) { return std::string(info.param.name); });

using Kind = AttachParameter::Kind;

// Keeps only each parameter's tag, so the order and presence of parameters are compared in one
// expectation without their values.
std::vector<unsigned char> tags(const AttachRequest& r) {
    std::vector<unsigned char> out;
    for (const auto& p : r.parameters)
        out.push_back(p.tag);
    return out;
}

TEST(AttachParameters, OrderAndPresence) {
    // With every field set, the order is user, password, role, character set, dialect, UTF-8
    // filename flag, and the bind parameter last.
    const auto full = makeAttachRequest(
        optionsOf({"User_Name=sysdba", "Password=pw", "RoleName=RDB$ADMIN", "CharacterSet=UTF8"}),
        0x0300);
    EXPECT_EQ(tags(full), (std::vector<unsigned char>{isc_dpb_user_name, isc_dpb_password,
                                                      isc_dpb_sql_role_name, isc_dpb_lc_ctype,
                                                      isc_dpb_sql_dialect, isc_dpb_utf8_filename,
                                                      setBindParameter}));
    EXPECT_EQ(full.parameters[0].text, "sysdba");
    EXPECT_EQ(full.parameters[1].text, "pw");
    // No SQLDialect line gives dialect 3, carried as an Int parameter with no text.
    EXPECT_EQ(full.parameters[4], (AttachParameter{isc_dpb_sql_dialect, Kind::Int, {}, 3}));

    // Trusted authentication replaces user and password; "none" sends no character set;
    // an old client gets no UTF-8 flag; the dialect comes from SQLDialect.
    const auto trusted = makeAttachRequest(optionsOf({"OSAuthent=Yes", "User_Name=u", "Password=p",
                                                      "CharacterSet=NONE", "SQLDialect=1"}),
                                           0x0201);
    // The trusted tag replaces both user and password, NONE adds no character set, and client
    // 0x0201 gets no UTF-8 filename flag.
    EXPECT_EQ(tags(trusted), (std::vector<unsigned char>{isc_dpb_trusted_auth, isc_dpb_sql_dialect,
                                                         setBindParameter}));
    // Index 1 is the dialect here because the trusted tag is first; its number 1 comes from
    // SQLDialect=1.
    EXPECT_EQ(trusted.parameters[1].number, 1);

    // No user, no password and no character set leave only the three parameters that are always
    // sent; client 0x0205 already gets the UTF-8 filename flag, unlike 0x0201 above.
    const auto bare = makeAttachRequest(optionsOf({"OSAuthent=No"}), 0x0205);
    EXPECT_EQ(tags(bare), (std::vector<unsigned char>{isc_dpb_sql_dialect, isc_dpb_utf8_filename,
                                                      setBindParameter}));
}

TEST(AttachParameters, DatabaseTriggersAreSkippedOnlyWhenTheProgramAsks) {
    // A profile cannot ask it: the window and vessora-prep read the same files.
    ConnectionOptions options =
        optionsOf({"User_Name=u", "NoDbTriggers=1", "DatabaseTriggers=Skip"});
    // Neither profile key changes databaseTriggers; it stays Fire until the program assigns the
    // field.
    EXPECT_EQ(options.databaseTriggers, DatabaseTriggers::Fire);
    const std::vector<unsigned char> fired = tags(makeAttachRequest(options, 0x0300));
    // Counted instead of compared, so the check holds whatever else the request contains.
    EXPECT_EQ(std::count(fired.begin(), fired.end(), isc_dpb_no_db_triggers), 0);

    // Setting the field directly is the only way shown to ask for Skip.
    options.databaseTriggers = DatabaseTriggers::Skip;
    const auto skipped = makeAttachRequest(options, 0x0300);
    // The skip tag goes after the dialect and before the UTF-8 filename flag, with Int value 1.
    EXPECT_EQ(tags(skipped), (std::vector<unsigned char>{isc_dpb_user_name, isc_dpb_sql_dialect,
                                                         isc_dpb_no_db_triggers,
                                                         isc_dpb_utf8_filename, setBindParameter}));
    EXPECT_EQ(skipped.parameters[2], (AttachParameter{isc_dpb_no_db_triggers, Kind::Int, {}, 1}));
}

/// Reads a block back through the client's own builder.
std::vector<std::pair<unsigned char, std::string>>
readBack(const std::vector<unsigned char>& block) {
    Firebird::IUtil& util = ClientLibrary::instance().util();
    Status status;
    // Passing the existing bytes to a DPB builder makes it parse them; the loop then walks the
    // block one item at a time.
    auto* b = util.getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, block.data(),
                                 static_cast<unsigned>(block.size()));
    std::vector<std::pair<unsigned char, std::string>> items;
    for (b->rewind(&status); !b->isEof(&status); b->moveNext(&status)) {
        const unsigned char tag = b->getTag(&status);
        const unsigned length = b->getLength(&status);
        const unsigned char* bytes = b->getBytes(&status);
        // The value is built from its byte length, not read up to a NUL, so every byte of the
        // value is kept.
        items.emplace_back(tag, std::string(reinterpret_cast<const char*>(bytes), length));
    }
    // The builder comes from the client library and is released with dispose when the walk is
    // done.
    b->dispose();
    return items;
}

TEST(AttachParameters, EncodedBlockCarriesEveryValueInOrder) {
    // Uses the installed client's real version so that the final bind item matches what this
    // client expects.
    const auto request = makeAttachRequest(
        optionsOf({"User_Name=sysdba", "Password=s3cr=t", "RoleName=R", "CharacterSet=WIN1252"}),
        ClientLibrary::instance().version());
    const auto block = encodeParameterBlock(ClientLibrary::instance().util(), request.parameters);
    ASSERT_FALSE(block.empty());
    // An encoded block opens with the version marker, before any item.
    EXPECT_EQ(block[0], isc_dpb_version1);
    const auto items = readBack(block);
    // Seven items, one for each parameter of the request, in the same order.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], std::make_pair((unsigned char)isc_dpb_user_name, std::string("sysdba")));
    // The "=" inside the password survives because a profile value is split only at its first "=".
    EXPECT_EQ(items[1], std::make_pair((unsigned char)isc_dpb_password, std::string("s3cr=t")));
    EXPECT_EQ(items[2], std::make_pair((unsigned char)isc_dpb_sql_role_name, std::string("R")));
    EXPECT_EQ(items[3], std::make_pair((unsigned char)isc_dpb_lc_ctype, std::string("WIN1252")));
    // Only the tags of the dialect and the UTF-8 flag are checked; their value bytes are not
    // compared.
    EXPECT_EQ(items[4].first, isc_dpb_sql_dialect);
    EXPECT_EQ(items[5].first, isc_dpb_utf8_filename);
    // The expected form is chosen with the same readsFirebird4Types helper, so the test holds
    // whichever client version is installed.
    const char* form = readsFirebird4Types(ClientLibrary::instance().version()) ? firebird4Native
                                                                                : firebird4Coercion;
    EXPECT_EQ(items[6], std::make_pair(setBindParameter, std::string(form)));
}

/// Firebird 4's types as text for a client that does not know them, in their own form from
/// a client of version 4 on; the last parameter either way, so that nothing after it moves.
TEST(AttachParameters, Firebird4TypesAreTextBelowAClientOfVersion4AndNativeFromIt) {
    // The cases straddle the boundary: 0x03FF is the last version given the coercion text and
    // 0x0400 the first given the native form.
    const std::pair<unsigned, const char*> cases[] = {
        {0x0205, firebird4Coercion}, {0x0300, firebird4Coercion}, {0x03FF, firebird4Coercion},
        {0x0400, firebird4Native},   {0x0401, firebird4Native},   {0x0500, firebird4Native}};
    for (const auto& [version, form] : cases) {
        SCOPED_TRACE(version);
        const auto request = makeAttachRequest(optionsOf({"User_Name=u"}), version);
        ASSERT_FALSE(request.parameters.empty());
        // The bind parameter is a String with number 0, and it is the last parameter for every
        // version.
        EXPECT_EQ(request.parameters.back(),
                  (AttachParameter{setBindParameter, Kind::String, form, 0}));
    }
}

TEST(AttachParameters, ValueTooLongForABlockIsRefusedWithoutItsText) {
    // One byte over maxParameterLength is enough to be refused.
    const std::string secret(maxParameterLength + 1, 'k');
    const auto request = makeAttachRequest(optionsOf({"Password=" + secret}), 0x0300);
    try {
        // The length is checked when encoding, not when makeAttachRequest builds the request.
        encodeParameterBlock(ClientLibrary::instance().util(), request.parameters);
        FAIL() << "an overlong value was accepted";
    } catch (const std::exception& e) {
        // The message names the offending parameter, but the value itself must never appear in it.
        EXPECT_NE(std::string(e.what()).find("Password"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
    }
    // Exactly maxParameterLength bytes still fits, so the limit is inclusive.
    const std::string longest(maxParameterLength, 'k');
    const auto fits = makeAttachRequest(optionsOf({"Password=" + longest}), 0x0300);
    // With no user, the password is the first item, so [0] reads it back unchanged.
    EXPECT_EQ(
        readBack(encodeParameterBlock(ClientLibrary::instance().util(), fits.parameters))[0].second,
        longest);
}

} // namespace
