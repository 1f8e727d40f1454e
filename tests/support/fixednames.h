// A name lookup that answers every name with the same list of its own, from the event loop as
// the real lookup does, so tests need no resolver. It answers for the program while it lives.
#pragma once

#include "platform/namelookup.h"

#include <QMetaObject>
#include <QStringList>

#include <functional>
#include <utility>

namespace tunemark::test {

class FixedNames final : public NameLookup {
public:
    explicit FixedNames(QStringList names) : names_(std::move(names)) { installNameLookup(this); }
    ~FixedNames() override { installNameLookup(nullptr); }
    FixedNames(const FixedNames&) = delete;
    FixedNames& operator=(const FixedNames&) = delete;

    void serverNames(const QString& name, QObject* context,
                     std::function<void(const QStringList&)> done) override {
        asked.append(name);
        QMetaObject::invokeMethod(
            context, [this, done] { done(names_); }, Qt::QueuedConnection);
    }

    // Every name asked for, in order.
    QStringList asked;

private:
    QStringList names_;
};

} // namespace tunemark::test
