/*
 * Turns one name into the sorted host names of its addresses through chained QHostInfo lookups,
 * and holds the process-wide pointer that decides who answers. A forward lookup starts one reverse
 * lookup per address, and these share a counter and a list until the last one delivers.
 */
#include "platform/namelookup.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include <memory>

namespace tunemark {
namespace {

// Forward lookup, then one reverse lookup per address; the answer goes out when the last of
// them is back.
class ResolverLookup final : public NameLookup {
public:
    void serverNames(const QString& name, QObject* context,
                     std::function<void(const QStringList&)> done) override {
        // Shared by the callbacks, which keep it alive until the last is gone. They run in the
        // context's thread, so the counter needs no lock.
        struct Pending {
            int left = 0;
            QStringList names;
            std::function<void(const QStringList&)> done;
        };
        auto pending = std::make_shared<Pending>();
        pending->done = std::move(done);
        QHostInfo::lookupHost(name, context, [pending, context](const QHostInfo& info) {
            const QList<QHostAddress> addresses = info.addresses();
            if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
                pending->done({});
                return;
            }
            // Set before any reverse lookup starts, so the count can't reach zero early.
            pending->left = int(addresses.size());
            for (const QHostAddress& address : addresses) {
                QHostInfo::lookupHost(
                    address.toString(), context, [pending, address](const QHostInfo& reverse) {
                        const QString host = reverse.hostName();
                        // An address without a name comes back as its own text; a host that parses
                        // as an address is therefore dropped.
                        if (reverse.error() == QHostInfo::NoError && !host.isEmpty() &&
                            QHostAddress(host).isNull() && !pending->names.contains(host))
                            pending->names.append(host);
                        // Failed lookups count down too, otherwise one of them would hold back the
                        // answer.
                        if (--pending->left == 0) {
                            pending->names.sort();
                            pending->done(pending->names);
                        }
                    });
            }
        });
    }
};

ResolverLookup resolver;
NameLookup* installed = nullptr;

} // namespace

NameLookup& nameLookup() {
    return installed ? *installed : resolver;
}

void installNameLookup(NameLookup* lookup) {
    installed = lookup;
}

} // namespace tunemark
