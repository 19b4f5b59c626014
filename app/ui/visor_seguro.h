#pragma once
// Read-only rich-text viewer for mail bodies (the template preview and the
// message kept in the history), and the template editor. Bodies are written
// by users and may come in a shared package, so these widgets never open
// anything a body names: only images embedded in the body (data URIs) and
// the signature image in the program's signature folder are shown. Every
// other address gets an empty resource, never nothing: for nothing Qt would
// look for the path on disk itself (a relative path, an absolute one, a
// network share). Links are not followed.
#include <QTextBrowser>
#include <QTextEdit>

namespace tessivo::ui {

// Whether a resource address may be loaded: a data URI, or a local file
// directly inside the signature folder.
bool recurso_permitido(const QUrl& direccion);
// What a body's resource loads as: the file or the data when permitted,
// otherwise an empty (but valid) resource.
QVariant recurso_seguro(const QUrl& direccion);

class VisorSeguro : public QTextBrowser {
    Q_OBJECT
public:
    explicit VisorSeguro(QWidget* parent = nullptr);

    static bool permitido(const QUrl& direccion) { return recurso_permitido(direccion); }

    QVariant loadResource(int tipo, const QUrl& nombre) override;
};

// The template editor: the same rule for the images of the body being edited.
class EditorSeguro : public QTextEdit {
    Q_OBJECT
public:
    explicit EditorSeguro(QWidget* parent = nullptr);

    QVariant loadResource(int tipo, const QUrl& nombre) override;
};

}  // namespace tessivo::ui
