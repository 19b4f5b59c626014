#pragma once
// Takes what the program asks the desktop to open (a folder, a file) instead
// of starting the system's file manager, for the lifetime of the object.
#include <QList>
#include <QObject>
#include <QUrl>

namespace tessivo::prueba {

class EscritorioPrueba : public QObject {
    Q_OBJECT
public:
    EscritorioPrueba();
    ~EscritorioPrueba() override;

    QList<QUrl> abiertas;

public Q_SLOTS:
    void abrir(const QUrl& url) { abiertas << url; }
};

}  // namespace tessivo::prueba
