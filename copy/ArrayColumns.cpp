#include "ArrayColumns.h"

#include <algorithm>
#include <cstring>

namespace vessora::copy {

ArrayColumns::ArrayColumns(const catalogue::TableCopy& table) {
    for (const catalogue::TableCopy::ArrayColumn& a : table.arrays) {
        const auto at = std::find(table.columns.begin(), table.columns.end(), a.column);
        columns_.push_back({static_cast<unsigned>(at - table.columns.begin()),
                            db::ArraySlice(a.origin, table.name, a.column),
                            db::ArraySlice(a.destination, table.name, a.column)});
    }
}

void ArrayColumns::copy(const db::MessageLayout& layout, unsigned char* row,
                        Firebird::IAttachment& origin, Firebird::ITransaction* snapshot,
                        Firebird::IAttachment& destination, Firebird::ITransaction* transaction) {
    for (Column& c : columns_) {
        const db::Field& f = layout.fields[c.field];
        std::int16_t null;
        std::memcpy(&null, row + f.nullOffset, sizeof null);
        if (null != 0)
            continue;
        db::BlobId id;
        std::memcpy(&id, row + f.offset, sizeof id);
        const db::BlobId copied =
            c.to.write(destination, transaction, c.from.read(origin, snapshot, id));
        std::memcpy(row + f.offset, &copied, sizeof copied);
    }
}

} // namespace vessora::copy
