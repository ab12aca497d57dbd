/*
 * Describes array columns: compares their layouts, sizes their elements and writes the slice
 * description bytes that read or write a whole array. Writer appends single bytes, two-byte words
 * with the low byte first, and length-prefixed names. wholeSliceLanguage() uses it to emit the
 * element type, the table and column, one loop per dimension, and the element reference.
 */
#include "ArrayDescription.h"

#include "Failure.h"

#include <firebird/Interface.h>

namespace vessora::db {
namespace {

bool isInteger(int type) {
    return type == columnType::smallInt || type == columnType::integer ||
           type == columnType::bigInt;
}

class Writer {
public:
    void byte(int b) { out_.push_back(static_cast<unsigned char>(b)); }
    void word(int w) {
        // Low byte first: 300 is written as 44 then 1.
        byte(w & 0xff);
        byte((w >> 8) & 0xff);
    }
    /// A number in the fewest bytes that hold it, as the language's literals go.
    void literal(std::int32_t v) {
        // Five takes the tiny form, 1000 the short form, and 70000 the long form as four bytes,
        // low byte first.
        if (v >= -128 && v <= 127) {
            byte(isc_sdl_tiny_integer);
            byte(v & 0xff);
        } else if (v >= -32768 && v <= 32767) {
            byte(isc_sdl_short_integer);
            word(v);
        } else {
            byte(isc_sdl_long_integer);
            for (int shift = 0; shift < 32; shift += 8)
                byte((static_cast<std::uint32_t>(v) >> shift) & 0xff);
        }
    }
    void name(int code, const std::string& n) {
        // The name's length goes in one byte, so 255 is the most.
        if (n.size() > 255)
            throw Failure("Name too long for an array's slice description: " + n);
        byte(code);
        byte(static_cast<int>(n.size()));
        out_.insert(out_.end(), n.begin(), n.end());
    }
    std::vector<unsigned char> take() { return std::move(out_); }

private:
    std::vector<unsigned char> out_;
};

} // namespace

bool ArrayDescription::sameLayout(const ArrayDescription& o) const {
    // The character set is compared only for text elements.
    return type == o.type && scale == o.scale && length == o.length &&
           (!isText() || charSet == o.charSet) && bounds == o.bounds;
}

std::size_t ArrayDescription::elementBytes() const {
    switch (type) {
    case columnType::smallInt:
        return 2;
    case columnType::integer:
    case columnType::floatType:
    case columnType::date:
    case columnType::time:
        return 4;
    case columnType::bigInt:
    case columnType::doublePrecision:
    case columnType::timestamp:
        return 8;
    case columnType::boolean:
        return 1;
    case columnType::varying:
        // A varying element carries two length bytes before its length bytes.
        return length + 2;
    case columnType::text:
    case columnType::cString:
        return length;
    default:
        throw Failure("An array of elements of type " + std::to_string(type) +
                      " cannot be carried");
    }
}

std::size_t ArrayDescription::elementCount() const {
    std::size_t n = 1;
    for (const ArrayBound& b : bounds)
        n *= static_cast<std::size_t>(static_cast<std::int64_t>(b.upper) - b.lower + 1);
    return n;
}

std::string describe(const ArrayDescription& a) {
    std::string text = typeName(a) + "[";
    for (std::size_t i = 0; i < a.bounds.size(); ++i)
        text += (i ? ", " : "") + std::to_string(a.bounds[i].lower) + ":" +
                std::to_string(a.bounds[i].upper);
    text += "]";
    if (a.isText() && !a.charSetName.empty())
        text += " CHARACTER SET " + a.charSetName;
    return text;
}

std::string layoutText(const ArrayDescription& a) {
    // Non-text arrays write 0 as their character set, matching sameLayout(), which ignores it for
    // them.
    std::string text = std::to_string(a.type) + " " + std::to_string(a.scale) + " " +
                       std::to_string(a.length) + " " + std::to_string(a.isText() ? a.charSet : 0);
    for (const ArrayBound& b : a.bounds)
        text += " " + std::to_string(b.lower) + ":" + std::to_string(b.upper);
    return text;
}

std::vector<unsigned char> wholeSliceLanguage(const ArrayDescription& a, const std::string& table,
                                              const std::string& column) {
    // Called for its throw alone; the size is discarded.
    a.elementBytes(); // refuses a type a slice cannot hold
    Writer w;
    w.byte(isc_sdl_version1);
    w.byte(isc_sdl_struct);
    w.byte(1);
    // Text in its own character set: the server then transliterates nothing.
    if (a.type == columnType::text || a.type == columnType::varying ||
        a.type == columnType::cString) {
        w.byte(a.type == columnType::text      ? blr_text2
               : a.type == columnType::varying ? blr_varying2
                                               : blr_cstring2);
        w.word(a.charSet);
        w.word(static_cast<int>(a.length));
    } else {
        w.byte(a.type);
        if (isInteger(a.type))
            w.byte(a.scale & 0xff);
    }
    // A new array takes its stored form from the column these name.
    w.name(isc_sdl_relation, table);
    w.name(isc_sdl_field, column);
    const auto dimensions = static_cast<int>(a.bounds.size());
    for (int n = 0; n < dimensions; ++n) {
        const ArrayBound& b = a.bounds[static_cast<std::size_t>(n)];
        // A lower bound of 1 needs only the upper bound; any other lower bound is written as a
        // literal before it.
        if (b.lower == 1) {
            w.byte(isc_sdl_do1);
            w.byte(n);
        } else {
            w.byte(isc_sdl_do2);
            w.byte(n);
            w.literal(b.lower);
        }
        w.literal(b.upper);
    }
    w.byte(isc_sdl_element);
    w.byte(1);
    w.byte(isc_sdl_scalar);
    w.byte(0);
    w.byte(dimensions);
    // The element is indexed by the loop variable of each dimension, in the order of the loops
    // above.
    for (int n = 0; n < dimensions; ++n) {
        w.byte(isc_sdl_variable);
        w.byte(n);
    }
    w.byte(isc_sdl_eoc);
    return w.take();
}

} // namespace vessora::db
