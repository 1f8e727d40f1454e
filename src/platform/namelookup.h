#pragma once

// The name lookups that choose a server among several, behind a seam: tests have no resolver
// and install one that answers.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace tunemark {

class NameLookup {
public:
    virtual ~NameLookup() = default;
    // The servers behind a name that stands for several: the host name of each of its addresses
    // (found by reverse lookup; an address without one is left out), sorted and each once.
    // Answers exactly once, from the event loop, unless `context` is destroyed first.
    virtual void serverNames(const QString& name, QObject* context,
                             std::function<void(const QStringList&)> done) = 0;
};

// The process-wide lookup: the system's resolver until another is installed (not owned;
// nullptr restores the resolver).
NameLookup& nameLookup();
void installNameLookup(NameLookup* lookup);

} // namespace tunemark
