#include "app/ui/wizard/asistente_envio.h"

#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/dialogos.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "app/ui/widgets.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {

QWidget* pagina_con_texto(const QString& texto) {
    auto* pagina = new QWidget;
    pagina->setObjectName(QStringLiteral("paginaPestana"));
    pagina->setStyleSheet(QStringLiteral("#paginaPestana { background: transparent; }"));
    auto* columna = new QVBoxLayout(pagina);
    columna->setContentsMargins(12, 12, 12, 12);
    columna->addWidget(etiqueta_suave(texto));
    columna->addStretch(1);
    return pagina;
}

} // namespace

// ---------------------------------------------------------------- PasoPlantilla

PasoPlantilla::PasoPlantilla(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("listaPlantillas"));
    m_lista->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 8px; }"));
    columna->addWidget(m_lista);
    recargar();
}

void PasoPlantilla::recargar() {
    const auto plantillas = session_lectura([](Sesion& s) { return PlantillaRepo(s).listar(); });
    const QVariant elegida = m_lista->currentItem() ? m_lista->currentItem()->data(Qt::UserRole) : QVariant();
    m_lista->clear();
    for (const Plantilla& p : plantillas) {
        auto* item = new QListWidgetItem(p.nombre, m_lista);
        item->setData(Qt::UserRole, p.id);
        if (elegida.isValid() && elegida.toLongLong() == p.id) m_lista->setCurrentItem(item);
    }
}

std::optional<Plantilla> PasoPlantilla::plantilla() const {
    const QListWidgetItem* item = m_lista->currentItem();
    if (!item) return std::nullopt;
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    return session_lectura([id](Sesion& s) { return PlantillaRepo(s).por_id(id); });
}

// ---------------------------------------------------------------- PasoDestinatarios

PasoDestinatarios::PasoDestinatarios(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    m_pestanas = new QTabWidget(this);
    m_pestanas->addTab(pagina_con_texto(QStringLiteral("Los clientes del catalogo.")), QStringLiteral("Del catalogo"));
    m_pestanas->addTab(pagina_con_texto(QStringLiteral("Una hoja de Excel o CSV.")), QStringLiteral("Desde Excel"));
    m_pegado = new QPlainTextEdit;
    m_pegado->setObjectName(QStringLiteral("pegado"));
    m_pegado->setPlaceholderText(QStringLiteral("Un RFC por linea"));
    m_pestanas->addTab(m_pegado, QStringLiteral("Pegar lista"));
    columna->addWidget(m_pestanas);
}

// ---------------------------------------------------------------- AsistenteEnvio

AsistenteEnvio::AsistenteEnvio(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);
    m_encabezado = new EncabezadoVista(QStringLiteral("Nuevo envio"), QStringLiteral("Elija el correo que se va a enviar"));
    columna->addWidget(m_encabezado);

    auto* aviso = new Mensaje(QStringLiteral("Por ahora el asistente solo permite elegir la plantilla y preparar la "
                                             "lista de destinatarios; los pasos de documentos, validacion, vista previa "
                                             "y envio llegan en la siguiente version."),
                              TipoMensaje::INFO);
    columna->addWidget(aviso);

    auto* fila = new QHBoxLayout;
    fila->setSpacing(12);
    auto* tarjeta_plantilla = new Tarjeta(QStringLiteral("1. Plantilla"));
    m_paso_plantilla = tarjeta_plantilla->agregar(new PasoPlantilla, 1);
    auto* tarjeta_destinatarios = new Tarjeta(QStringLiteral("3. Destinatarios"));
    m_paso_destinatarios = tarjeta_destinatarios->agregar(new PasoDestinatarios, 1);
    fila->addWidget(tarjeta_plantilla, 1);
    fila->addWidget(tarjeta_destinatarios, 1);
    columna->addLayout(fila, 1);

    auto* pie = new QHBoxLayout;
    auto* de_nuevo = new QPushButton(QStringLiteral("Empezar de nuevo"));
    de_nuevo->setObjectName(QStringLiteral("botonReiniciar"));
    connect(de_nuevo, &QPushButton::clicked, this, &AsistenteEnvio::reiniciar);
    pie->addWidget(de_nuevo);
    pie->addStretch(1);
    columna->addLayout(pie);
}

bool AsistenteEnvio::enviando() const { return m_worker && m_worker->isRunning(); }

void AsistenteEnvio::iniciar_envio(WorkerEnvio* worker) {
    worker->setParent(this);
    m_worker = worker;
    connect(worker, &WorkerEnvio::terminado, this,
            [this](const ResumenEnvio& r) { lote_terminado(r.envio_id ? std::optional<qint64>(*r.envio_id) : std::nullopt); });
    connect(worker, &WorkerEnvio::fallo, this, [this](const QString&) { lote_terminado(std::nullopt); });
    worker->start();
}

void AsistenteEnvio::lote_terminado(std::optional<qint64> envio_id) {
    if (m_worker) m_worker->deleteLater();  // its destructor waits for the thread's last instructions
    m_worker = nullptr;
    if (envio_id) Q_EMIT envio_terminado(*envio_id);
}

void AsistenteEnvio::reiniciar() {
    if (enviando()) return;
    Q_EMIT reinicio_solicitado();
}

bool AsistenteEnvio::cerrar_seguro() {
    if (!enviando()) return true;
    if (!dialogos().preguntar(this, QStringLiteral("Envio en curso"),
                              QStringLiteral("Hay un lote enviandose. Si cierra ahora se detendra despues del correo "
                                             "actual. ¿Cerrar de todos modos?")))
        return false;
    m_worker->cancelar();
    m_worker->wait(15000);
    return true;
}

} // namespace tessivo::ui
