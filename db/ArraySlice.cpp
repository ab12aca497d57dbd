#include "ArraySlice.h"

#include "Connection.h"
#include "Failure.h"
#include "Quad.h"
#include "Status.h"

#include <climits>
#include <firebird/Interface.h>

namespace vessora::db {

ArraySlice::ArraySlice(ArrayDescription description, const std::string& table,
                       const std::string& column)
    : description_(std::move(description)),
      language_(wholeSliceLanguage(description_, table, column)) {
    if (description_.sliceBytes() > static_cast<std::size_t>(INT_MAX))
        throw Failure("The arrays of column " + table + "." + column +
                      " are too large for one slice");
}

const std::vector<unsigned char>& ArraySlice::read(Connection& connection,
                                                   BulkTransaction& transaction, const BlobId& id) {
    buffer_.assign(description_.sliceBytes(), 0);
    ISC_QUAD quad = quadOf(id);
    Status status;
    // The server stores an array up to the last element ever written and returns no more;
    // the elements past it read as zero bytes in SQL too, and stay so here.
    connection.attachment().getSlice(&status, transaction.get(), &quad,
                                     static_cast<unsigned>(language_.size()), language_.data(), 0,
                                     nullptr, static_cast<int>(buffer_.size()), buffer_.data());
    return buffer_;
}

BlobId ArraySlice::write(Connection& connection, BulkTransaction& transaction,
                         const std::vector<unsigned char>& slice) {
    // A zero id asks for a new array.
    ISC_QUAD quad{};
    Status status;
    connection.attachment().putSlice(&status, transaction.get(), &quad,
                                     static_cast<unsigned>(language_.size()), language_.data(), 0,
                                     nullptr, static_cast<int>(slice.size()),
                                     const_cast<unsigned char*>(slice.data()));
    return blobIdOf(quad);
}

} // namespace vessora::db
