/*
 * Paints the send step from reports the wizard routes to it: three counters, start, cancel and
 * resend buttons, a progress bar, a detail line, a four-column log table and a summary strip. The
 * wizard calls the methods in order: preparar resets everything for a batch of a given size,
 * marcar_en_curso swaps which button is enabled, registrar handles each report, and either
 * finalizar or marcar_fallo closes the batch by setting m_terminado. The sent and failed tallies
 * live in members rather than being read back from the counters, so algo_reportado can decide
 * whether a failed batch may start again.
 */
#include "app/ui/wizard/paso_envio.h"
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/ui/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tessivo::ui {

namespace {

// Column indices of the log table. The resize modes and each row's cells use them, so their order
// must match the header labels set in the constructor.
enum Columna { NUMERO, DESTINATARIO, ESTADO, DETALLE };

// Builds a log cell without the ItemIsEditable flag, so a cell stays read-only whatever the
// table's edit triggers are.
QTableWidgetItem* celda(const QString& texto, Qt::Alignment alineacion = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(texto);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(alineacion);
    // Long addresses and server replies are cut by the column: the whole text
    // stays one hover away.
    if (!texto.isEmpty()) item->setToolTip(texto);
    return item;
}

}  // namespace

PasoEnvio::PasoEnvio(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(10);

    columna->addWidget(etiqueta_suave(QStringLiteral(
        "El envío corre en segundo plano con la pausa configurada entre correos. Si cancela a medias, lo ya enviado "
        "queda registrado en el historial.")));

    auto* contadores = new QHBoxLayout;
    contadores->setSpacing(10);
    m_enviados = new Metrica(QStringLiteral("Enviados"));
    m_fallidos = new Metrica(QStringLiteral("Fallidos"));
    m_restantes = new Metrica(QStringLiteral("Restantes"));
    // Stretch factor 1 on each counter makes the three share the row's width equally.
    for (Metrica* m : {m_enviados, m_fallidos, m_restantes}) contadores->addWidget(m, 1);
    columna->addLayout(contadores);

    auto* botones = new QHBoxLayout;
    botones->setSpacing(8);
    m_iniciar = new QPushButton(QStringLiteral("Iniciar envío"));
    m_iniciar->setObjectName(QStringLiteral("Primario"));
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"));
    m_cancelar->setObjectName(QStringLiteral("Peligro"));
    // Cancel starts disabled; only marcar_en_curso enables it.
    m_cancelar->setEnabled(false);
    m_reenviar = new QPushButton(QStringLiteral("Enviar solo los no aceptados"));
    m_reenviar->setObjectName(QStringLiteral("reenviarNoAceptados"));
    m_reenviar->setToolTip(
        QStringLiteral("Arma un reenvío con los correos que el servidor no aceptó o que no "
                       "llegaron a intentarse, según el historial."));
    // Hidden until finalizar finds a history id and messages that were not accepted.
    m_reenviar->hide();
    botones->addWidget(m_iniciar);
    botones->addWidget(m_cancelar);
    botones->addWidget(m_reenviar);
    botones->addStretch(1);
    columna->addLayout(botones);

    m_barra = new QProgressBar;
    m_barra->setObjectName(QStringLiteral("barra_envio"));
    // A 0..1 range at value 0 shows an empty bar; a 0..0 range would make QProgressBar show a busy
    // indicator instead.
    m_barra->setRange(0, 1);
    m_barra->setValue(0);
    columna->addWidget(m_barra);

    m_detalle = new QLabel(QStringLiteral("Listo para iniciar."));
    m_detalle->setObjectName(QStringLiteral("detalle_envio"));
    m_detalle->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(branding::TEXTO_SUAVE)));
    columna->addWidget(m_detalle);

    m_bitacora = new QTableWidget(0, 4);
    m_bitacora->setObjectName(QStringLiteral("bitacora_envio"));
    m_bitacora->setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("Destinatario"), QStringLiteral("Estado"), QStringLiteral("Detalle")});
    m_bitacora->verticalHeader()->hide();
    m_bitacora->setAlternatingRowColors(true);
    m_bitacora->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_bitacora->setSelectionMode(QAbstractItemView::SingleSelection);
    m_bitacora->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_bitacora->setWordWrap(false);
    QHeaderView* cabecera = m_bitacora->horizontalHeader();
    cabecera->setHighlightSections(false);
    cabecera->setSectionResizeMode(NUMERO, QHeaderView::ResizeToContents);
    cabecera->setSectionResizeMode(DESTINATARIO, QHeaderView::Stretch);
    cabecera->setSectionResizeMode(ESTADO, QHeaderView::ResizeToContents);
    cabecera->setSectionResizeMode(DETALLE, QHeaderView::Stretch);
    columna->addWidget(m_bitacora, 1);

    m_resumen = new Mensaje;
    m_resumen->ocultar();
    columna->addWidget(m_resumen);

    connect(m_iniciar, &QPushButton::clicked, this, &PasoEnvio::iniciar_solicitado);
    connect(m_cancelar, &QPushButton::clicked, this, &PasoEnvio::cancelar_solicitado);
    // A resend needs the batch's history id. While it is 0 (reset by preparar, or no id in the
    // summary) the click does nothing.
    connect(m_reenviar, &QPushButton::clicked, this, [this] {
        if (m_envio_id > 0) Q_EMIT reenvio_solicitado(m_envio_id);
    });
}

void PasoEnvio::preparar(int cantidad) {
    m_terminado = false;
    m_cuenta_enviados = 0;
    m_cuenta_fallidos = 0;
    // With cantidad 0 the range becomes 0..1 rather than 0..0, so the bar stays empty instead of
    // turning into a busy indicator.
    m_barra->setRange(0, std::max(1, cantidad));
    m_barra->setValue(0);
    m_bitacora->setRowCount(0);
    m_enviados->fijar(0);
    m_fallidos->fijar(0);
    m_restantes->fijar(cantidad);
    m_iniciar->setEnabled(true);
    m_cancelar->setEnabled(false);
    m_reenviar->hide();
    // Clearing the id keeps the resend button from reaching an earlier batch's history.
    m_envio_id = 0;
    m_detalle->setText(QString::number(cantidad) + QStringLiteral(" correo(s) por enviar."));
    m_resumen->ocultar();
    Q_EMIT cambio();
}

void PasoEnvio::marcar_en_curso() {
    m_iniciar->setEnabled(false);
    m_cancelar->setEnabled(true);
    m_detalle->setText(QStringLiteral("Enviando..."));
}

void PasoEnvio::agregar_linea(int indice, const QString& destinatario, const QString& estado,
                              const QColor& color_estado, const QString& detalle) {
    // Rows are appended at the end, so the log keeps the order in which reports arrived.
    const int fila = m_bitacora->rowCount();
    m_bitacora->insertRow(fila);
    m_bitacora->setItem(fila, NUMERO, celda(QString::number(indice), Qt::AlignCenter));
    m_bitacora->setItem(fila, DESTINATARIO, celda(destinatario));
    QTableWidgetItem* celda_estado = celda(estado, Qt::AlignCenter);
    celda_estado->setForeground(color_estado);
    m_bitacora->setItem(fila, ESTADO, celda_estado);
    m_bitacora->setItem(fila, DETALLE, celda(detalle));
    m_bitacora->scrollToItem(m_bitacora->item(fila, NUMERO));
}

void PasoEnvio::registrar(const ProgresoEnvio& progreso) {
    // A wait the server asked for is no outcome: one log line, counters untouched.
    if (!progreso.aviso.isEmpty()) {
        agregar_linea(progreso.indice, progreso.destinatario, QStringLiteral("Espera"), tema::texto_de(branding::AMBAR),
                      progreso.aviso);
        m_detalle->setText(progreso.aviso);
        return;
    }
    // The service may send fewer messages than were prepared (its per-batch
    // cap): the bar follows the batch it actually runs.
    if (progreso.total > 0 && progreso.total != m_barra->maximum()) m_barra->setMaximum(progreso.total);
    // Clamped so an index past the maximum still shows a full bar.
    m_barra->setValue(std::min(progreso.indice, m_barra->maximum()));

    // Every state other than ENVIADO is counted and painted as a failure.
    const bool enviado = progreso.estado == EstadoItem::ENVIADO;
    agregar_linea(progreso.indice, progreso.destinatario, enviado ? QStringLiteral("Enviado") : QStringLiteral("Error"),
                  enviado ? tema::texto_de(branding::VERDE) : tema::texto_de(branding::CORAL), progreso.error);

    if (enviado)
        m_enviados->fijar(++m_cuenta_enviados);
    else
        m_fallidos->fijar(++m_cuenta_fallidos);
    // Remaining comes from the report's own total. For example, total 100 at index 40 leaves 60;
    // max(0, ...) keeps the count from going negative.
    m_restantes->fijar(std::max(0, progreso.total - progreso.indice));
    m_detalle->setText(QStringLiteral("Enviando ") + QString::number(progreso.indice) + QStringLiteral(" de ") +
                       QString::number(progreso.total) + QStringLiteral("..."));
}

// Always states sent, failed and omitted counts. The cancellation sentence, the stop reason and
// the history id are added only when present, in that order.
QString PasoEnvio::texto_resumen(const ResumenEnvio& r) {
    QString texto = QStringLiteral("Lote terminado: ") + QString::number(r.exitosos) + QStringLiteral(" enviado(s), ") +
                    QString::number(r.fallidos) + QStringLiteral(" con error, ") + QString::number(r.omitidos) +
                    QStringLiteral(" omitido(s).");
    if (r.cancelado) texto += QStringLiteral(" El lote se canceló a medias; lo enviado ya quedó registrado.");
    const QString motivo = r.motivo_detencion();
    if (!motivo.isEmpty()) texto += QLatin1Char(' ') + motivo;
    if (r.envio_id) texto += QStringLiteral(" Historial: lote ") + QString::number(*r.envio_id) + QLatin1Char('.');
    return texto;
}

void PasoEnvio::finalizar(const ResumenEnvio& resumen) {
    m_terminado = true;
    m_iniciar->setEnabled(false);
    m_cancelar->setEnabled(false);
    // The bar is filled even after a cancellation, to mark that the batch has ended.
    m_barra->setValue(m_barra->maximum());
    m_detalle->setText(QStringLiteral("Envío terminado."));
    TipoMensaje tipo = TipoMensaje::EXITO;
    // Error when nothing went and something failed; a warning on any failure or on cancellation;
    // success otherwise. For example, 0 sent and 3 failed gives ERROR, and 5 sent and 1 failed
    // gives AVISO.
    if (resumen.fallidos > 0 && resumen.exitosos == 0)
        tipo = TipoMensaje::ERROR;
    else if (resumen.fallidos > 0 || resumen.cancelado)
        tipo = TipoMensaje::AVISO;
    m_resumen->mostrar(texto_resumen(resumen), tipo);
    // The batch is spent: what did not go is sent again through the history,
    // never by starting these same messages a second time.
    m_envio_id = resumen.envio_id.value_or(0);
    // Shown only with a history id and fewer successes than the total. For example, 10 of 10 sent
    // keeps it hidden, while 8 of 10 shows it.
    m_reenviar->setVisible(m_envio_id > 0 && resumen.exitosos < resumen.total);
    Q_EMIT cambio();
}

void PasoEnvio::marcar_fallo(const QString& mensaje) {
    m_terminado = true;
    // Only a batch that reported nothing may start again with the same
    // messages; otherwise some may have left, and the history says which.
    const bool repetible = !algo_reportado();
    // Start is enabled again only when no message was counted as sent or failed.
    m_iniciar->setEnabled(repetible);
    m_cancelar->setEnabled(false);
    m_resumen->mostrar(
        QStringLiteral("El envío se interrumpió: ") + mensaje +
            (repetible ? QString() : QStringLiteral(" Lo que no salió puede reenviarse desde el Historial.")),
        TipoMensaje::ERROR);
    Q_EMIT cambio();
}

}  // namespace tessivo::ui
