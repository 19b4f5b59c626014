/*
 * Offers the update and drives the installer download as a small state machine: OFRECIDA, then
 * DESCARGANDO, then DESCARGADA or FALLIDA, with FALLIDA allowing a retry. The single action button
 * does what m_estado says, and the worker's progreso, terminado and fallo signals move the state
 * and the widgets. abrir shows the dialog modally and, once it is closed, marks it for
 * self-deletion. liberar_si_ya_no_hace_falta deletes it only when no download runs and it is
 * hidden. The end handlers call it again, so a download that outlives the dialog frees it when it
 * ends.
 */
#include "app/ui/dialogo_actualizacion.h"

#include "app/branding.h"
#include "app/ui/trabajadores/actualizacion.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {
const QString TEXTO_INICIAL = QStringLiteral(
    "Descargue aquí el instalador. Cuando termine la descarga, cierre el programa y ejecute el instalador "
    "para actualizar.");
}  // namespace

DialogoActualizacionDisponible::DialogoActualizacionDisponible(InfoActualizacion info, QWidget* parent)
    : QDialog(parent), m_info(std::move(info)) {
    setWindowTitle(QStringLiteral("Actualización disponible"));
    setModal(true);
    setMinimumWidth(420);

    auto* capa = new QVBoxLayout(this);
    capa->setContentsMargins(24, 22, 24, 18);
    capa->setSpacing(12);

    m_titulo = new QLabel(QStringLiteral("Hay una nueva versión disponible: ") + m_info.version, this);
    m_titulo->setObjectName(QStringLiteral("TituloActualizacion"));
    m_titulo->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(QLatin1String(branding::VINO)));
    m_titulo->setWordWrap(true);

    m_texto_estado = new QLabel(TEXTO_INICIAL, this);
    m_texto_estado->setObjectName(QStringLiteral("EstadoActualizacion"));
    m_texto_estado->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(branding::TEXTO_SUAVE)));
    m_texto_estado->setWordWrap(true);
    m_texto_estado->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_barra = new QProgressBar(this);
    m_barra->setObjectName(QStringLiteral("BarraDescarga"));
    m_barra->setRange(0, 100);
    m_barra->setValue(0);
    m_barra->hide();

    auto* botones = new QDialogButtonBox(this);
    // Named before it joins the box, which polishes it: the name picks its look.
    m_boton = new QPushButton(QStringLiteral("Descargar"), this);
    m_boton->setObjectName(QStringLiteral("Primario"));
    botones->addButton(m_boton, QDialogButtonBox::ActionRole);
    // With RejectRole this button fires rejected and closes the dialog; the download button has
    // ActionRole, which does not close it.
    m_mas_tarde = botones->addButton(QStringLiteral("Más tarde"), QDialogButtonBox::RejectRole);
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_boton, &QPushButton::clicked, this, &DialogoActualizacionDisponible::al_pulsar);

    capa->addWidget(m_titulo);
    capa->addWidget(m_texto_estado);
    capa->addWidget(m_barra);
    capa->addWidget(botones);
}

// The worker is a child: its own destructor abandons a running download and
// waits for its thread before the dialog goes.
DialogoActualizacionDisponible::~DialogoActualizacionDisponible() = default;

void DialogoActualizacionDisponible::abrir(const InfoActualizacion& info, QWidget* padre) {
    auto* dialogo = new DialogoActualizacionDisponible(info, padre);
    dialogo->exec();
    // Set only after exec returns, so end handlers that run while the dialog is still shown never
    // delete it.
    dialogo->m_liberar_al_terminar = true;
    dialogo->liberar_si_ya_no_hace_falta();
}

void DialogoActualizacionDisponible::liberar_si_ya_no_hace_falta() {
    // Example: closed during a download, the dialog is kept; al_terminar later finds it hidden and
    // no longer downloading, and deletes it.
    if (m_liberar_al_terminar && !descargando() && !isVisible()) deleteLater();
}

void DialogoActualizacionDisponible::al_pulsar() {
    switch (m_estado) {
    case Estado::OFRECIDA:
    // A retry after a failure takes the same path as the first download.
    case Estado::FALLIDA: descargar(); break;
    case Estado::DESCARGADA: abrir_carpeta(); break;
    // The button is disabled in this state, so a click is ignored.
    case Estado::DESCARGANDO: break;
    }
}

void DialogoActualizacionDisponible::descargar() {
    m_estado = Estado::DESCARGANDO;
    m_boton->setEnabled(false);
    m_boton->setText(QStringLiteral("Descargando…"));
    // A retry starts the bar from zero, whatever the failed attempt left.
    m_barra->setRange(0, 100);
    m_barra->setValue(0);
    m_barra->show();
    m_texto_estado->setText(QStringLiteral("Descargando instalador…"));

    // An earlier, failed worker has ended; let it go with the new one's start.
    if (m_worker) m_worker->deleteLater();
    m_worker = new WorkerDescargarActualizacion(m_info, this);
    connect(m_worker, &WorkerDescargarActualizacion::progreso, this, &DialogoActualizacionDisponible::al_progresar);
    connect(m_worker, &WorkerDescargarActualizacion::terminado, this, &DialogoActualizacionDisponible::al_terminar);
    connect(m_worker, &WorkerDescargarActualizacion::fallo, this, &DialogoActualizacionDisponible::al_fallar);
    m_worker->start();
}

void DialogoActualizacionDisponible::al_progresar(qint64 escritos, qint64 total) {
    if (total > 0) {
        if (m_barra->maximum() != 100) m_barra->setRange(0, 100);
        // Example: 512 of 2048 bytes gives 512*100/2048 = 25; multiplying first keeps integer
        // precision, and min caps a total reported smaller than what was written.
        m_barra->setValue(static_cast<int>(std::min<qint64>(100, escritos * 100 / total)));
    } else {
        // A total of zero or less switches to the busy form; the next known total restores the
        // 0–100 range.
        m_barra->setRange(0, 0);  // busy form: the size is unknown
    }
}

void DialogoActualizacionDisponible::al_terminar(const QString& ruta) {
    m_estado = Estado::DESCARGADA;
    m_ruta = ruta;
    // Leaves the busy form so the value 100 shows as a full bar.
    if (m_barra->maximum() == 0) m_barra->setRange(0, 100);
    m_barra->setValue(100);
    m_texto_estado->setText(
        QStringLiteral("Instalador descargado en:\n%1\n\nCierre el programa y ejecute el instalador para actualizar.")
            .arg(QDir::toNativeSeparators(ruta)));
    m_boton->setText(QStringLiteral("Abrir carpeta"));
    m_boton->setEnabled(true);
    liberar_si_ya_no_hace_falta();
}

void DialogoActualizacionDisponible::al_fallar(const QString& mensaje) {
    m_estado = Estado::FALLIDA;
    // A failure keeps the bar at its last percentage.
    if (m_barra->maximum() == 0) m_barra->setRange(0, 100);
    m_texto_estado->setText(QStringLiteral("No se pudo descargar la actualización:\n") + mensaje);
    m_boton->setText(QStringLiteral("Reintentar"));
    m_boton->setEnabled(true);
    liberar_si_ya_no_hace_falta();
}

void DialogoActualizacionDisponible::abrir_carpeta() {
    // Opens the folder that holds the installer, not the installer itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_ruta).absolutePath()));
}

}  // namespace tessivo::ui
