/*
 * Builds the attach request from connection options and turns its parameter list into a database
 * parameter block. makeAttachRequest picks the items, in order, from the authentication mode, the
 * non-empty options, the dialect, the trigger setting and the client library's version.
 * encodeParameterBlock then checks every string's length and feeds the items, in the same order,
 * to the client's XPB builder, copying its buffer out.
 */
#include "AttachRequest.h"

#include "Ascii.h"
#include "Failure.h"
#include "Status.h"

#include <algorithm>
#include <firebird/Interface.h>

namespace vessora::db {
namespace {

// Shorthands for the three kinds of item; the fields a kind does not use stay empty or zero, so
// requests compare equal exactly when their used fields do.
AttachParameter tag(unsigned char t) {
    return {t, AttachParameter::Kind::Tag, {}, 0};
}
AttachParameter text(unsigned char t, std::string v) {
    return {t, AttachParameter::Kind::String, std::move(v), 0};
}
AttachParameter number(unsigned char t, int v) {
    return {t, AttachParameter::Kind::Int, {}, v};
}

// Used only in the length error, so the message names the item without ever showing its value;
// tags not listed get a generic name.
const char* parameterName(unsigned char t) {
    switch (t) {
    case isc_dpb_user_name:
        return "User_Name";
    case isc_dpb_password:
        return "Password";
    case isc_dpb_sql_role_name:
        return "RoleName";
    case isc_dpb_lc_ctype:
        return "CharacterSet";
    default:
        return "a connection parameter";
    }
}

} // namespace

AttachRequest makeAttachRequest(const ConnectionOptions& o, unsigned clientVersion) {
    AttachRequest request;
    request.database = databaseString(o);
    auto& p = request.parameters;
    // Trusted authentication sends the bare tag and neither user name nor password, even when they
    // are set.
    if (o.authentication == Authentication::Trusted) {
        p.push_back(tag(isc_dpb_trusted_auth));
    } else {
        if (!o.userName.empty())
            p.push_back(text(isc_dpb_user_name, o.userName));
        if (!o.password.empty())
            p.push_back(text(isc_dpb_password, o.password));
    }
    if (!o.roleName.empty())
        p.push_back(text(isc_dpb_sql_role_name, o.roleName));
    // A character set of NONE, in any letter case, is left out just like an empty one.
    if (!o.characterSet.empty() && !sameIgnoringCase(o.characterSet, "none"))
        p.push_back(text(isc_dpb_lc_ctype, o.characterSet));
    p.push_back(number(isc_dpb_sql_dialect, static_cast<int>(o.sqlDialect)));
    // With a value of 1 rather than as a bare tag: the server reads the item as a number.
    if (o.databaseTriggers == DatabaseTriggers::Skip)
        p.push_back(number(isc_dpb_no_db_triggers, 1));
    // 2 << 8 | 5 is 517, version 2.5: a 3.0 client (768) flags the database name as UTF-8, a 2.1
    // client (513) does not.
    if (clientVersion >= (2u << 8 | 5u))
        p.push_back(tag(isc_dpb_utf8_filename));
    // Sent whatever the server; only the client's version chooses the text, e.g. 3.0 (768) gets
    // firebird4Coercion and 4.0 (1024) gets firebird4Native.
    p.push_back(text(setBindParameter,
                     readsFirebird4Types(clientVersion) ? firebird4Native : firebird4Coercion));
    return request;
}

std::vector<unsigned char> encodeParameterBlock(Firebird::IUtil& util,
                                                const std::vector<AttachParameter>& parameters) {
    // All lengths are checked before a builder exists, so an oversized value throws with nothing
    // to dispose of.
    for (const AttachParameter& parameter : parameters) {
        if (parameter.text.size() > maxParameterLength)
            throw Failure(std::string("The value of ") + parameterName(parameter.tag) +
                          " is longer than a connection parameter can carry (" +
                          std::to_string(maxParameterLength) + " bytes)");
    }
    Status status;
    Firebird::IXpbBuilder* builder =
        util.getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
    // Disposes of the builder on every exit, including a throw from one of its calls.
    struct Dispose {
        Firebird::IXpbBuilder* b;
        ~Dispose() { b->dispose(); }
    } disposeBuilder{builder};
    for (const AttachParameter& parameter : parameters) {
        switch (parameter.kind) {
        case AttachParameter::Kind::Tag:
            builder->insertTag(&status, parameter.tag);
            break;
        case AttachParameter::Kind::String:
            builder->insertBytes(&status, parameter.tag, parameter.text.data(),
                                 static_cast<unsigned>(parameter.text.size()));
            break;
        case AttachParameter::Kind::Int:
            builder->insertInt(&status, parameter.tag, parameter.number);
            break;
        }
    }
    const unsigned char* buffer = builder->getBuffer(&status);
    const unsigned length = builder->getBufferLength(&status);
    // Copies the bytes out before the guard disposes of the builder that owns them.
    return {buffer, buffer + length};
}

} // namespace vessora::db
