#include "app/ui/ventana_principal.h"

#include "app/config.h"
#include "app/ui/tema.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

namespace tessivo::ui {

BarraLateral::BarraLateral(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("BarraLateral"));
    setFixedWidth(210);
    m_columna = new QVBoxLayout(this);
    m_columna->setContentsMargins(0, 0, 0, 0);
    m_columna->setSpacing(0);

    auto* titulo = new QLabel(QStringLiteral("Tessivo"), this);
    titulo->setObjectName(QStringLiteral("TituloLateral"));
    auto* subtitulo = new QLabel(QString::fromUtf8(ORG_NAME), this);
    subtitulo->setObjectName(QStringLiteral("SubtituloLateral"));
    subtitulo->setWordWrap(true);
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QString::fromUtf8(VERSION)), this);
    version->setObjectName(QStringLiteral("VersionLateral"));

    m_columna->addWidget(titulo);
    m_columna->addWidget(subtitulo);
    m_columna->addStretch(1);
    m_columna->addWidget(version);
    m_columna->addSpacing(12);
}

VentanaPrincipal::VentanaPrincipal(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(APP_NAME));
    setWindowIcon(tema::icono_app());
    resize(1360, 880);
    setMinimumSize(1120, 720);

    auto* central = new QWidget(this);
    auto* fila = new QHBoxLayout(central);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(0);
    m_barra = new BarraLateral(central);
    m_pila = new QStackedWidget(central);
    fila->addWidget(m_barra);
    fila->addWidget(m_pila, 1);
    setCentralWidget(central);

    statusBar()->showMessage(QStringLiteral("Listo."));
}

} // namespace tessivo::ui
