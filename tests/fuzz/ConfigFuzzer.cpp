// Coverage-guided fuzzing of everything a configuration file's bytes reach before the attach
// call: decoding, the profile's value rules, the connection options, the database string, the
// attach request and the parameter block the client library builds from it.
//
// Beyond the sanitizers, every input must keep these promises: the block carries every
// parameter whole and in order, or the encoding refuses it with a message that does not depend
// on the password's content (a substring search would trip on a password such as "alue o",
// which the fixed wording holds).

#include "db/AttachRequest.h"
#include "db/CharacterSetCodec.h"
#include "db/ClientLibrary.h"
#include "db/ConfigFile.h"
#include "db/ConnectionOptions.h"
#include "db/Failure.h"
#include "db/Profile.h"
#include "db/Status.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <firebird/Interface.h>
#include <string>
#include <vector>

using namespace vessora::db;

namespace {

[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

/// Reads the block back through the client's own parser and compares it with the request.
void checkBlock(const std::vector<unsigned char>& block,
                const std::vector<AttachParameter>& parameters) {
    Firebird::IUtil& util = ClientLibrary::instance().util();
    Status status;
    Firebird::IXpbBuilder* reader = util.getXpbBuilder(
        &status, Firebird::IXpbBuilder::DPB, block.data(), static_cast<unsigned>(block.size()));
    std::size_t i = 0;
    for (reader->rewind(&status); !reader->isEof(&status); reader->moveNext(&status), ++i) {
        if (i >= parameters.size())
            broken("the block holds more items than the request");
        const AttachParameter& p = parameters[i];
        if (reader->getTag(&status) != p.tag)
            broken("the block's items are in the request's order");
        if (p.kind == AttachParameter::Kind::String) {
            const std::string value(reinterpret_cast<const char*>(reader->getBytes(&status)),
                                    reader->getLength(&status));
            if (value != p.text)
                broken("every value reaches the block whole");
        } else if (p.kind == AttachParameter::Kind::Int && reader->getInt(&status) != p.number) {
            broken("every number reaches the block unchanged");
        }
    }
    reader->dispose();
    if (i != parameters.size())
        broken("the block holds every item of the request");
}

/// The request with the password's bytes all changed and its length kept.
std::vector<AttachParameter> withOtherPassword(std::vector<AttachParameter> parameters) {
    for (AttachParameter& p : parameters) {
        if (p.tag != isc_dpb_password)
            continue;
        for (char& c : p.text)
            c = c == 'x' ? 'y' : 'x';
    }
    return parameters;
}

/// The refusal's text, or nothing when the block is built (and then checked).
std::string refusalOf(const std::vector<AttachParameter>& parameters) {
    try {
        checkBlock(encodeParameterBlock(ClientLibrary::instance().util(), parameters), parameters);
        return {};
    } catch (const Failure& refused) {
        return refused.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Profile profile(decodeConfigText(bytes));
    const ConnectionOptions options = parseOptions(profile);
    (void)databaseString(options);
    (void)codesetOf(options.characterSet);
    (void)isYes(profile.value("OSAuthent"));
    for (const unsigned client : {0x0205u, 0x0300u}) {
        const AttachRequest request = makeAttachRequest(options, client);
        const std::string refusal = refusalOf(request.parameters);
        if (refusal.empty())
            continue;
        if (refusal != refusalOf(withOtherPassword(request.parameters)))
            broken("a refusal never shows the password");
    }
    return 0;
}
