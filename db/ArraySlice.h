#pragma once

#include "ArrayDescription.h"
#include "Bulk.h"

#include <string>
#include <vector>

namespace vessora::db {

/// Reads and writes whole arrays of one column through the client's slice interface, one
/// array at a time in a buffer of its own: memory is one array's slice, whatever the rows.
/// An array has no element null flags. The server stores an array's elements up to the last
/// one ever written; those past it read, in SQL as here, as zero bytes (0, 1858-11-17, an empty
/// VARCHAR, a CHAR of NUL characters), and are written as such. A VARCHAR element is held, in
/// slices as in storage, as a NUL-terminated string in its length plus two bytes.
class ArraySlice {
public:
    /// The arrays of `column` of `table`, laid out as `description` says.
    ArraySlice(ArrayDescription description, const std::string& table, const std::string& column);

    const ArrayDescription& description() const { return description_; }

    /// The whole array `id`, every element in the column's own type, always sliceBytes()
    /// long; valid until the next read.
    const std::vector<unsigned char>& read(Connection& connection, BulkTransaction& transaction,
                                           const BlobId& id);

    /// A new array of the column holding `slice` (laid out as read() gives one), in
    /// `transaction`; its id.
    BlobId write(Connection& connection, BulkTransaction& transaction,
                 const std::vector<unsigned char>& slice);

private:
    ArrayDescription description_;
    std::vector<unsigned char> language_;
    std::vector<unsigned char> buffer_;
};

} // namespace vessora::db
