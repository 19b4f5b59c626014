#pragma once
// Read-only rich-text viewer for mail bodies (the template preview and the
// message kept in the history). Bodies are written by users and may come in
// a shared package, so the viewer never reaches the network: it loads only
// local files (the signature image of the preview) and data URIs (images
// embedded in the body); anything else, remote addresses included, is
// refused. Links are not followed.
#include <QTextBrowser>

namespace tessivo::ui {

class VisorSeguro : public QTextBrowser {
    Q_OBJECT
public:
    explicit VisorSeguro(QWidget* parent = nullptr);

    // Whether a resource address may be loaded: file and data URIs only.
    static bool permitido(const QUrl& direccion);

    QVariant loadResource(int tipo, const QUrl& nombre) override;
};

}  // namespace tessivo::ui
