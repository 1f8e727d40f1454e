#pragma once

#include "query/listformat.h"

#include <QString>

namespace tunemark {

// What the query engine needs of the main window. The totals of a parsed list go to the status
// panels through the StatusPanelSink part.
class QueryHost : public StatusPanelSink {
public:
    // Pushes a status text (active) or removes it again; the newest pushed text is shown.
    virtual void setStatus(const QString& text, bool active) = 0;
    // Tag of the pressed genre button; 1 when none is pressed.
    virtual int currentGenre() = 0;
};

} // namespace tunemark
