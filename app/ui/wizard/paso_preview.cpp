/*
 * Shows what the batch will send, one message at a time. Counters summarise all prepared messages,
 * a recipient selector with previous and next buttons picks one, and panels show its headers, body
 * and attachments beside the rows left out with their reasons. construir stores the prepared
 * messages and omitted rows, refills every widget and lands on the first message; _mostrar
 * repaints from the selector's index, and the selector, _mover and construir all lead to it. A
 * test send of the shown message runs in the background through the service given to
 * usar_servicio, and m_probando blocks a second test until the first reports back.
 */
#include "app/ui/wizard/paso_preview.h"

#include "app/core/firma.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/widgets.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace tessivo::ui {

namespace {

// Placeholder for fields with nothing to show.
const QString GUION = QStringLiteral("-");

// Kilobytes as the list shows them: bytes / 1024, rounded to a whole number.
QString kilobytes(qint64 bytes) { return QString::number(qRound64(static_cast<double>(bytes) / 1024.0)); }

// Names, addresses and subjects come from outside: a label shows them as
// they are written, never as markup.
QLabel* linea_de_texto(QFont::Weight peso = QFont::Normal) {
    auto* etiqueta = new QLabel(GUION);
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setWordWrap(true);
    etiqueta->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Any weight other than Normal is drawn at 600.
    if (peso != QFont::Normal) etiqueta->setStyleSheet(QStringLiteral("font-weight: 600;"));
    return etiqueta;
}

// Attachment names are long: they wrap, so the whole name (and the RFC
// inside it, which is what the user checks here) is always in sight. Reasons for leaving rows out are sentences and
// wrap too.
QListWidget* lista_de_texto(const QString& nombre) {
    auto* lista = new QListWidget;
    lista->setObjectName(nombre);
    // These lists only display text: nothing can be selected or focused.
    lista->setSelectionMode(QAbstractItemView::NoSelection);
    lista->setFocusPolicy(Qt::NoFocus);
    lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lista->setWordWrap(true);
    lista->setTextElideMode(Qt::ElideNone);
    // Wrapped lines change an item's height with the panel's width.
    lista->setResizeMode(QListView::Adjust);
    lista->setStyleSheet(QStringLiteral("QListWidget::item { padding: 4px 6px; }"));
    return lista;
}

// A list wraps only at spaces, and file names have none: a zero-width space
// after each "_" lets a long name wrap there. The tooltip keeps it as it is.
void agregar_linea(QListWidget* lista, const QString& texto) {
    QString partible = texto;
    // For example, "recibo_nomina.pdf" is shown as "recibo_" plus a zero-width space plus
    // "nomina.pdf", so it can break after the underscore.
    partible.replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
    auto* item = new QListWidgetItem(partible, lista);
    item->setToolTip(texto);
}

}  // namespace

PasoPreview::PasoPreview(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(10);

    auto* metricas = new QHBoxLayout;
    metricas->setSpacing(10);
    m_envian = new Metrica(QStringLiteral("Se enviarán"));
    m_omiten = new Metrica(QStringLiteral("Se omiten"));
    m_total_adjuntos = new Metrica(QStringLiteral("Adjuntos"));
    m_peso = new Metrica(QStringLiteral("Peso total"), QStringLiteral("0 MB"));
    m_advertidos = new Metrica(QStringLiteral("Con advertencias"));
    m_advertidos->setObjectName(QStringLiteral("metricaAdvertencias"));
    // Order along the row: to send, omitted, with warnings, attachments, total weight.
    for (Metrica* m : {m_envian, m_omiten, m_advertidos, m_total_adjuntos, m_peso}) metricas->addWidget(m, 1);
    columna->addLayout(metricas);

    auto* barra = new QHBoxLayout;
    barra->setSpacing(8);
    barra->addWidget(new QLabel(QStringLiteral("Destinatario:")));
    m_selector = new QComboBox;
    m_selector->setObjectName(QStringLiteral("selector_destinatario"));
    m_selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_selector->setMinimumContentsLength(20);
    barra->addWidget(m_selector, 1);
    // The recipient browser reads apart from the wizard's own "< Atrás" and
    // "Siguiente >" at the bottom: other words, and beside its counter.
    m_anterior = new QPushButton(QStringLiteral("◀ Correo anterior"));
    m_anterior->setObjectName(QStringLiteral("anterior"));
    m_posicion = new QLabel;
    m_posicion->setObjectName(QStringLiteral("posicion_correo"));
    m_posicion->setAlignment(Qt::AlignCenter);
    // Wide enough for a four-digit counter, so the label does not change width as the number
    // grows.
    m_posicion->setMinimumWidth(m_posicion->fontMetrics().horizontalAdvance(QStringLiteral("Correo 9999 de 9999")));
    m_siguiente = new QPushButton(QStringLiteral("Correo siguiente ▶"));
    m_siguiente->setObjectName(QStringLiteral("siguiente"));
    m_anterior->setEnabled(false);
    m_siguiente->setEnabled(false);
    barra->addWidget(m_anterior);
    barra->addWidget(m_posicion);
    barra->addWidget(m_siguiente);
    m_probar = new QPushButton(QStringLiteral("Enviar prueba a mi correo"));
    m_probar->setObjectName(QStringLiteral("enviar_prueba"));
    m_probar->setToolTip(
        QStringLiteral("Envía el correo que se ve, con sus adjuntos, solo al remitente y con "
                       "\"[PRUEBA]\" en el asunto. No cuenta para el lote ni queda en el historial."));
    // Stays disabled until there is a service and at least one prepared message.
    m_probar->setEnabled(false);
    barra->addSpacing(12);
    barra->addWidget(m_probar);
    columna->addLayout(barra);
    m_linea_prueba = new Mensaje;
    m_linea_prueba->setObjectName(QStringLiteral("linea_prueba"));
    m_linea_prueba->ocultar();
    columna->addWidget(m_linea_prueba);

    m_divisor = new QSplitter(Qt::Horizontal);
    m_divisor->setChildrenCollapsible(false);
    auto* correo = new Tarjeta(QStringLiteral("Correo"));
    m_para = correo->agregar(linea_de_texto());
    m_para->setObjectName(QStringLiteral("linea_para"));
    m_asunto = correo->agregar(linea_de_texto(QFont::DemiBold));
    m_asunto->setObjectName(QStringLiteral("linea_asunto"));
    m_aviso_correo = new Mensaje;
    m_aviso_correo->setObjectName(QStringLiteral("aviso_correo"));
    m_aviso_correo->ocultar();
    correo->agregar(m_aviso_correo);
    m_visor = correo->agregar(new VisorSeguro, 1);
    m_visor->setObjectName(QStringLiteral("visor_correo"));
    m_divisor->addWidget(correo);

    auto* lateral = new Tarjeta(QStringLiteral("Adjuntos de este correo"));
    lateral->setMaximumWidth(400);
    m_adjuntos = lateral->agregar(lista_de_texto(QStringLiteral("lista_adjuntos")), 1);
    auto* titulo_omitidos = new QLabel(QStringLiteral("Omitidos en este lote"));
    titulo_omitidos->setObjectName(QStringLiteral("TituloTarjeta"));
    lateral->agregar(titulo_omitidos);
    m_omitidos_lista = lateral->agregar(lista_de_texto(QStringLiteral("lista_omitidos")), 1);
    m_divisor->addWidget(lateral);
    m_divisor->setStretchFactor(0, 1);
    m_divisor->setSizes({760, 360});
    columna->addWidget(m_divisor, 1);

    m_avisos = new Mensaje;
    m_avisos->ocultar();
    columna->addWidget(m_avisos);

    // Any index change, whether from the selector or from _mover, repaints the message.
    connect(m_selector, &QComboBox::currentIndexChanged, this, &PasoPreview::_mostrar);
    connect(m_anterior, &QPushButton::clicked, this, [this] { _mover(-1); });
    connect(m_siguiente, &QPushButton::clicked, this, [this] { _mover(1); });
    connect(m_probar, &QPushButton::clicked, this, &PasoPreview::enviar_prueba);
}

void PasoPreview::usar_servicio(std::shared_ptr<SendService> servicio) {
    m_servicio = std::move(servicio);
    // Enabled only with a service, no test already running, and messages to send.
    m_probar->setEnabled(m_servicio && !m_probando && !m_preparados.empty());
}

void PasoPreview::enviar_prueba() {
    const int i = m_selector->currentIndex();
    // Ignored without a service, while a test runs, or when the selector points outside the
    // prepared messages.
    if (!m_servicio || m_probando || i < 0 || static_cast<size_t>(i) >= m_preparados.size()) return;
    m_probando = true;
    m_probar->setEnabled(false);
    const QString remitente = m_servicio->ajustes().smtp.remitente;
    m_linea_prueba->mostrar(QStringLiteral("Enviando la prueba a %1...").arg(remitente), TipoMensaje::INFO);
    // The service pointer and a copy of the message are captured, so the background work keeps
    // them even if usar_servicio or construir replace the members meanwhile.
    const std::shared_ptr<const SendService> servicio = m_servicio;
    const PreparadoEnvio preparado = m_preparados[static_cast<size_t>(i)];
    // Re-enables the button from the state at the moment the test ends, not the state when it
    // began.
    auto fin = [this] {
        m_probando = false;
        m_probar->setEnabled(m_servicio && !m_preparados.empty());
        Q_EMIT prueba_terminada();
    };
    // The callback taking the result shows success or the error it carries. The one taking an
    // error text shows that text. Both end with fin.
    en_segundo_plano<correo::ResultadoEnvio>(
        this, [servicio, preparado] { return servicio->enviar_prueba(preparado); },
        [this, remitente, fin](const correo::ResultadoEnvio& r) {
            if (r.exito)
                m_linea_prueba->mostrar(
                    QStringLiteral("Prueba enviada a %1. Revise su bandeja de entrada.").arg(remitente),
                    TipoMensaje::EXITO);
            else
                m_linea_prueba->mostrar(QStringLiteral("No se pudo enviar la prueba: ") + r.error.value_or(QString()),
                                        TipoMensaje::ERROR);
            fin();
        },
        [this, fin](const QString& error) {
            m_linea_prueba->mostrar(QStringLiteral("No se pudo enviar la prueba: ") + error, TipoMensaje::ERROR);
            fin();
        });
}

QString PasoPreview::cuerpo_para_vista(const PreparadoEnvio& preparado) {
    // Without a signature the body is returned unchanged.
    if (!preparado.firma) return preparado.cuerpo;
    const QString uri = uri_de_archivo(QFileInfo(preparado.firma->ruta).absoluteFilePath());
    QString cuerpo = preparado.cuerpo;
    // The body points at the signature image through a cid: reference; each such reference is
    // replaced with a file URI of the image's absolute path.
    return cuerpo.replace(QStringLiteral("cid:") + QString::fromLatin1(firma::CID_FIRMA), uri);
}

void PasoPreview::construir(const std::vector<PreparadoEnvio>& preparados, const std::vector<FilaValidacion>& omitidas,
                            const QStringList& avisos) {
    m_preparados = preparados;
    m_omitidas = omitidas;
    m_linea_prueba->ocultar();
    // The test line is hidden and the button re-checked, since the prepared messages have just
    // been replaced.
    m_probar->setEnabled(m_servicio && !m_probando && !m_preparados.empty());

    {
        // Refilled with signals blocked, so adding items does not repaint once per item.
        const QSignalBlocker bloqueo(m_selector);
        m_selector->clear();
        for (const PreparadoEnvio& p : m_preparados)
            m_selector->addItem(p.fila.razon_social + QStringLiteral("  (") + p.fila.rfc + QLatin1Char(')'));
    }

    m_omitidos_lista->clear();
    for (const FilaValidacion& f : m_omitidas) {
        const QString motivo = f.motivo_bloqueo();
        agregar_linea(m_omitidos_lista, f.rfc + QStringLiteral(" — ") + f.razon_social + QStringLiteral(": ") +
                                            (motivo.isEmpty() ? QStringLiteral("omitido") : motivo));
    }
    // With no omitted rows, a single placeholder line is shown instead.
    if (m_omitidas.empty()) m_omitidos_lista->addItem(QStringLiteral("Ninguno."));

    qsizetype adjuntos = 0;
    qint64 bytes = 0;
    for (const PreparadoEnvio& p : m_preparados) {
        adjuntos += static_cast<qsizetype>(p.adjuntos.size());
        bytes += p.tamano_bytes();
    }
    m_envian->fijar(static_cast<qlonglong>(m_preparados.size()));
    m_advertidos->fijar(
        static_cast<qlonglong>(std::count_if(m_preparados.begin(), m_preparados.end(),
                                             [](const PreparadoEnvio& p) { return !p.advertencias().isEmpty(); })));
    m_omiten->fijar(static_cast<qlonglong>(m_omitidas.size()));
    m_total_adjuntos->fijar(static_cast<qlonglong>(adjuntos));
    // Bytes over 1048576, one decimal place. For example, 3145728 bytes shows "3.0 MB".
    m_peso->fijar(QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB"));

    if (avisos.isEmpty())
        m_avisos->ocultar();
    else
        m_avisos->mostrar(avisos.join(QLatin1Char(' ')), TipoMensaje::AVISO);

    if (m_preparados.empty()) {
        // Nothing to show: no stale message of an earlier preview stays on screen.
        m_para->setText(GUION);
        m_asunto->setText(GUION);
        m_visor->clear();
        m_adjuntos->clear();
        m_aviso_correo->ocultar();
        m_anterior->setEnabled(false);
        m_siguiente->setEnabled(false);
        m_posicion->clear();
    } else {
        // The index is set silently; the one repaint is the explicit _mostrar call below.
        const QSignalBlocker bloqueo(m_selector);
        m_selector->setCurrentIndex(0);
    }
    // With no prepared messages, _mostrar returns at once and the cleared widgets stay as they
    // are.
    _mostrar();
    Q_EMIT cambio();
}

void PasoPreview::_mostrar() {
    const int i = m_selector->currentIndex();
    // An index of -1 (empty selector) or one past the prepared messages shows nothing.
    if (i < 0 || static_cast<size_t>(i) >= m_preparados.size()) return;
    const PreparadoEnvio& p = m_preparados[static_cast<size_t>(i)];
    const FilaValidacion& fila = p.fila;
    const QString coma = QStringLiteral(", ");

    QString para = QStringLiteral("Para: ") + fila.correos.join(coma);
    if (!fila.cc.isEmpty()) para += QStringLiteral("   |   CC: ") + fila.cc.join(coma);
    if (!fila.cco.isEmpty()) para += QStringLiteral("   |   CCO: ") + fila.cco.join(coma);
    m_para->setText(para);
    m_asunto->setText(QStringLiteral("Asunto: ") + p.asunto);
    m_visor->setHtml(cuerpo_para_vista(p));

    const QStringList advertencias = p.advertencias();
    if (advertencias.isEmpty())
        m_aviso_correo->ocultar();
    else
        m_aviso_correo->mostrar(advertencias.join(QLatin1Char(' ')), TipoMensaje::AVISO);

    // Beside each document, the RFC it carries itself: that is what the user
    // checks here before it leaves.
    std::map<QString, QString> rfc_por_ruta;
    // Maps each matched document's path to the RFC read from it; a document with no RFC maps to
    // "sin RFC legible".
    for (const auto& [tipo, estado] : fila.documentos)
        if (estado.documento)
            rfc_por_ruta[estado.documento->ruta] = estado.documento->rfc.value_or(QStringLiteral("sin RFC legible"));
    m_adjuntos->clear();
    for (const correo::Adjunto& a : p.adjuntos) {
        QString linea = a.nombre + QStringLiteral("   (") + kilobytes(a.tamano()) + QStringLiteral(" KB)");
        // Attachments whose path is not among the row's documents show only their name and size.
        const auto rfc = rfc_por_ruta.find(a.ruta);
        if (rfc != rfc_por_ruta.end()) {
            // The RFC the document itself carries goes first, where the
            // list's eliding never reaches it.
            const QString ajeno = rfc->second != fila.rfc ? QStringLiteral(" (no es el del destinatario)") : QString();
            linea = QStringLiteral("RFC %1%2 — ").arg(rfc->second, ajeno) + linea;
        }
        agregar_linea(m_adjuntos, linea);
    }
    if (p.adjuntos.empty()) m_adjuntos->addItem(QStringLiteral("Sin adjuntos."));
    // The signature line is added after the attachments, even below "Sin adjuntos.".
    if (p.firma)
        agregar_linea(m_adjuntos, QStringLiteral("[firma] ") + p.firma->nombre + QStringLiteral("   (") +
                                      kilobytes(p.firma->tamano()) + QStringLiteral(" KB, incrustada en el mensaje)"));

    m_anterior->setEnabled(i > 0);
    m_siguiente->setEnabled(static_cast<size_t>(i) + 1 < m_preparados.size());
    // Shown 1-based, for example "Correo 1 de 12" at index 0.
    m_posicion->setText(QStringLiteral("Correo %1 de %2").arg(i + 1).arg(m_preparados.size()));
}

void PasoPreview::_mover(int paso) {
    const int destino = m_selector->currentIndex() + paso;
    // A step past either end is ignored. Otherwise setting the index fires the selector's signal,
    // which repaints through _mostrar.
    if (destino < 0 || destino >= m_selector->count()) return;
    m_selector->setCurrentIndex(destino);
}

}  // namespace tessivo::ui
