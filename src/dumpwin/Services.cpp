/*
 * Small helpers the windows share: the settings store, an open dialog run through the given
 * Services, and a drag reduced to its local paths.
 */
#include "dumpwin/Services.h"

#include <QMimeData>
#include <QSettings>
#include <QUrl>

namespace kavrel::dumpwin {

std::unique_ptr<QSettings> UserSettings() {
    return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Kavrel"),
                                       QStringLiteral("Kavrel"));
}

QStringList ChooseDumpFiles(Services& services, QWidget* parent) {
    // Empty when no folder has been stored; the dialog then gets that empty text.
    const QString folder =
        services.Settings()->value(QStringLiteral("DumpWindow/lastFolder")).toString();
    return services.Ask().OpenFiles(parent, folder);
}

QStringList LocalFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    // A mixed drop keeps its local files, in order.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace kavrel::dumpwin
