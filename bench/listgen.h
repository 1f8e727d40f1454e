#pragma once

#include <QByteArray>

// A list document of n stations with the eight fields the parser uses, in a realistic shape
// (station addresses on 127.0.0.0/8, names of varying length, a line end after each record).
QByteArray GenerateListDocument(int stations, unsigned seed = 1);
