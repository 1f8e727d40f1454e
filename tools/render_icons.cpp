// Writes the program's icon in the sizes the artwork draws, as the freedesktop icon theme lays
// them out, for `cmake --install`:
//
//     render_icons <folder> <icon name>   writes <folder>/<side>x<side>/apps/<icon name>.png

#include "artwork/artwork.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Drawing needs a GUI application but never a screen; the build may have none.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: render_icons <folder> <icon name>\n");
        return 2;
    }
    for (const int side : tunemark::artwork::applicationIconSides) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(side);
        const QString file = folder + QLatin1Char('/') + args[2] + QStringLiteral(".png");
        if (!QDir().mkpath(folder) ||
            !tunemark::artwork::applicationIconPicture(side, 1).save(file, "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
