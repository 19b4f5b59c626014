/*
 * Implements the history screen: counters of batches and e-mails, a date range and search box
 * bounding the batch list, the batches, the recipients of the chosen batch, and a viewer for the
 * mail sent to the chosen recipient. Two table models sit over data read from m_servicio:
 * ModeloLotes holds its own vector of batch summaries, while ModeloItems only points at m_items,
 * which the screen keeps and refills. Control runs recargar, then lote_elegido, then item_elegido
 * as selections change, and each model refill is wrapped so the chosen batch or recipient can stay
 * selected. Resend and duplicate become signals, deletion goes through the service after a
 * confirmation, and Excel or PDF files are written in another thread through ejecutar, which
 * m_ocupada limits to one at a time.
 */
#include "app/ui/vista_historial.h"
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/io/acuse_pdf.h"
#include "app/io/exportaciones_excel.h"
#include "app/ui/dialogos.h"
#include "app/ui/tablas.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/widgets.h"

#include <QAbstractTableModel>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace tessivo::ui {

namespace {

// Turns a branding hex text into the QColor the metric cards take.
QColor color(const char* hex) { return QColor(QString::fromLatin1(hex)); }
QColor verde_oscuro() { return tema::texto_de(branding::VERDE); }

// "MASIVO" -> "Masivo", "ERROR" -> "Error".
QString capitalizada(const QString& s) { return s.left(1).toUpper() + s.mid(1).toLower(); }

// The history keeps its moments as "dd/MM/yyyy HH:mm": as text they would
// sort by day of the month.
QVariant momento(const QString& texto) {
    // Text that does not fit the format gives an invalid QDateTime rather than the raw string, so
    // every sort value in the column has the same type.
    const QDateTime m = QDateTime::fromString(texto, QStringLiteral("dd/MM/yyyy HH:mm"));
    return m.isValid() ? QVariant(m) : QVariant(QDateTime());
}

}  // namespace

// What the date cell tells about how the batch ended, when it did not end well.
QVariant tooltip_de_fecha(const ResumenLote& l) {
    // The checks run in this order, so a batch flagged as both cancelled and interrupted is
    // described as cancelled; a batch that ended normally has no tooltip.
    if (l.cancelado) return QStringLiteral("Lote cancelado a medias");
    if (l.en_curso) return QStringLiteral("Lote enviándose en este momento");
    if (l.interrumpido) {
        QString t = QStringLiteral("Lote interrumpido: el programa se detuvo antes de terminarlo.");
        // The resend hint is added only when pendientes() counts at least one mail.
        if (const int n = l.pendientes(); n > 0)
            t += QStringLiteral(" %1 correo(s) quedaron sin enviar; puede reenviarlos desde aquí.").arg(n);
        return t;
    }
    return {};
}

// "direccion (respuesta del servidor)", one per refused recipient.
QStringList rechazos(const DetalleItem& it) {
    QStringList r;
    for (const auto& [direccion, respuesta] : it.rechazados)
        r << (respuesta.isEmpty() ? direccion : direccion + QStringLiteral(" (") + respuesta + QLatin1Char(')'));
    return r;
}

// ---------------------------------------------------------------- models

// The batch list, straight from the summaries (no widget per cell).
class ModeloLotes : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The summaries are taken by value and moved in; the reset makes attached views and proxies
    // read every row again.
    void fijar(std::vector<ResumenLote> lotes) {
        beginResetModel();
        m_lotes = std::move(lotes);
        endResetModel();
    }

    // A flat table: any valid parent has no rows under it.
    int rowCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : int(m_lotes.size()); }
    int columnCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : 8; }

    QVariant headerData(int seccion, Qt::Orientation o, int rol) const override {
        static const QStringList titulos{QStringLiteral("Fecha"),    QStringLiteral("Plantilla"),
                                         QStringLiteral("Tipo"),     QStringLiteral("Periodo"),
                                         QStringLiteral("Total"),    QStringLiteral("Enviados"),
                                         QStringLiteral("Fallidos"), QStringLiteral("Omitidos")};
        // Only horizontal display text is given; vertical headers fall back to the base class
        // default.
        if (o == Qt::Horizontal && rol == Qt::DisplayRole && seccion >= 0 && seccion < titulos.size())
            return titulos[seccion];
        return {};
    }

    QVariant data(const QModelIndex& i, int rol) const override {
        // Indices past the current row count return nothing instead of reading past the vector.
        if (!i.isValid() || i.row() >= rowCount()) return {};
        const ResumenLote& l = m_lotes[size_t(i.row())];
        const int c = i.column();
        switch (rol) {
        case Qt::DisplayRole:
            switch (c) {
            case 0: return l.fecha;
            case 1: return l.plantilla;
            case 2: return capitalizada(l.tipo);
            case 3: return l.periodo;
            case 4: return l.total;
            case 5: return l.exitosos;
            case 6: return l.fallidos;
            case 7: return l.omitidos;
            }
            break;
        case Qt::UserRole:
            // Column 0 carries the batch id; recargar finds the same batch again by this role and
            // lote_elegido reads the chosen batch from it.
            if (c == 0) return QVariant::fromValue<qint64>(l.id);
            break;
        case ROL_ORDEN:
            // The date column sorts by the parsed moment rather than by its "dd/MM/yyyy" text,
            // which would order by day first.
            if (c == 0) return momento(l.fecha);
            break;
        case Qt::ToolTipRole:
            if (c == 0) return tooltip_de_fecha(l);
            // Asks this same method for the display text, so the tooltip always matches the cell.
            if (c == 1 || c == 3) return data(i, Qt::DisplayRole);  // whole, when the column elides it
            break;
        case Qt::ForegroundRole:
            // A batch left half-sent stands out in the list, not only in its tooltip.
            if (c == 0 && l.interrumpido && l.pendientes() > 0) return tema::texto_de(branding::CORAL);
            if (c == 5) return verde_oscuro();
            if (c == 6 && l.fallidos > 0) return tema::texto_de(branding::CORAL);
            break;
        case Qt::TextAlignmentRole:
            // Columns 4 to 7 hold the counts and are centred; the text columns keep the default
            // alignment.
            if (c >= 4) return int(Qt::AlignCenter);
            break;
        }
        return {};
    }

private:
    std::vector<ResumenLote> m_lotes;
};

// The items of one batch.
class ModeloItems : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Only the pointer is stored: the vector must stay alive and unchanged while set here, which
    // is why lote_elegido sets nullptr before clearing m_items and points back only after
    // refilling it.
    void fijar(const std::vector<DetalleItem>* items) {
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    int rowCount(const QModelIndex& padre = {}) const override {
        // A null pointer reads as an empty table.
        return padre.isValid() || !m_items ? 0 : int(m_items->size());
    }
    int columnCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : 6; }

    QVariant headerData(int seccion, Qt::Orientation o, int rol) const override {
        static const QStringList titulos{QStringLiteral("RFC"),           QStringLiteral("Razón social"),
                                         QStringLiteral("Destinatarios"), QStringLiteral("Estado"),
                                         QStringLiteral("Enviado"),       QStringLiteral("Adjuntos")};
        if (o == Qt::Horizontal && rol == Qt::DisplayRole && seccion >= 0 && seccion < titulos.size())
            return titulos[seccion];
        return {};
    }

    QVariant data(const QModelIndex& i, int rol) const override {
        if (!i.isValid() || i.row() >= rowCount()) return {};
        // rowCount() is zero while m_items is null, so the check above has already returned and
        // this dereference only happens once a vector is set.
        const DetalleItem& it = (*m_items)[size_t(i.row())];
        const int c = i.column();
        switch (rol) {
        case Qt::DisplayRole:
            switch (c) {
            case 0: return it.rfc;
            case 1: return it.razon_social;
            case 2: return destinatarios_completos(it, true);
            case 3: return estado_visible(it);
            case 4: return it.enviado_en;
            case 5: return it.adjuntos.join(QStringLiteral(", "));
            }
            break;
        case Qt::UserRole:
            // Column 0 gives the item's position in m_items, which stays the same when the view is
            // sorted; item_elegido uses it to find the item.
            if (c == 0) return i.row();
            break;
        case ROL_ORDEN:
            if (c == 4) return momento(it.enviado_en);
            break;
        case Qt::ToolTipRole:
            if (c == 1 || c == 2 || c == 5) return data(i, Qt::DisplayRole);  // whole, when the column elides it
            // Only the first case that applies is shown: a later successful resend, then an
            // uncertain delivery, then the error text, then the refused recipients.
            if (c == 3 && it.reenviado_en_lote)
                return QStringLiteral("Falló en este lote y se entregó al reenviarlo en el lote %1.")
                    .arg(*it.reenviado_en_lote);
            if (c == 3 && it.quizas_entregado)
                return QStringLiteral(
                    "El programa se detuvo mientras este correo se entregaba al servidor: no se sabe si llegó. "
                    "Confírmelo con el cliente antes de reenviarlo.");
            if (c == 3 && it.estado == EstadoItem::ERROR && !it.error.isEmpty()) return it.error;
            if (c == 3 && !it.rechazados.empty())
                return QStringLiteral("El servidor rechazó a: ") + rechazos(it).join(QStringLiteral("; "));
            break;
        case Qt::ForegroundRole:
            // An item that failed here but was delivered by a later resend shows in green, like a
            // sent one.
            if (c == 3 && (it.estado == EstadoItem::ENVIADO || it.reenviado_en_lote)) return verde_oscuro();
            if (c == 3 && it.quizas_entregado) return tema::texto_de(branding::AMBAR);
            if (c == 3 && it.estado == EstadoItem::ERROR) return tema::texto_de(branding::CORAL);
            break;
        }
        return {};
    }

private:
    const std::vector<DetalleItem>* m_items = nullptr;
};

// ---------------------------------------------------------------- screen

VistaHistorial::VistaHistorial(QWidget* parent) : QWidget(parent) {
    // Order matters: recargar reads the date edits, the search box and the models that construir
    // creates.
    construir();
    recargar();
}

void VistaHistorial::construir() {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);

    auto* encabezado = new EncabezadoVista(
        QStringLiteral("Historial"),
        QStringLiteral("Cada lote queda registrado con su plantilla, sus destinatarios y los documentos que se "
                       "adjuntaron."),
        this);
    m_actualizar = encabezado->agregar_accion(new QPushButton(QStringLiteral("Actualizar")));
    m_excel = encabezado->agregar_accion(new QPushButton(QStringLiteral("Exportar a Excel")));
    m_acuse = encabezado->agregar_accion(new QPushButton(QStringLiteral("Acuse en PDF")));
    columna->addWidget(encabezado);

    auto* metricas = new QHBoxLayout;
    metricas->setSpacing(12);
    m_lotes = new Metrica(QStringLiteral("Lotes"));
    m_enviados = new Metrica(QStringLiteral("Correos enviados"), QStringLiteral("0"), color(branding::VERDE));
    m_fallidos = new Metrica(QStringLiteral("Con error"), QStringLiteral("0"), color(branding::CORAL));
    for (Metrica* m : {m_lotes, m_enviados, m_fallidos}) {
        m->setMinimumWidth(150);
        metricas->addWidget(m);
    }
    metricas->addStretch(1);
    columna->addLayout(metricas);

    auto* filtros = new QHBoxLayout;
    filtros->setSpacing(8);
    // The list opens on the last six months up to today.
    m_desde = new QDateEdit(QDate::currentDate().addMonths(-6));
    m_hasta = new QDateEdit(QDate::currentDate());
    for (QDateEdit* d : {m_desde, m_hasta}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    m_desde->setObjectName(QStringLiteral("desde"));
    m_hasta->setObjectName(QStringLiteral("hasta"));
    m_buscar = new QLineEdit;
    m_buscar->setObjectName(QStringLiteral("buscar"));
    m_buscar->setPlaceholderText(QStringLiteral("Buscar por plantilla o periodo..."));
    m_buscar->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_buscar->setClearButtonEnabled(true);
    filtros->addWidget(new QLabel(QStringLiteral("Desde:")));
    filtros->addWidget(m_desde);
    filtros->addSpacing(6);
    filtros->addWidget(new QLabel(QStringLiteral("Hasta:")));
    filtros->addWidget(m_hasta);
    filtros->addSpacing(6);
    filtros->addWidget(m_buscar, 1);
    columna->addLayout(filtros);

    auto* vertical = new QSplitter(Qt::Vertical, this);
    // Neither pane can be dragged down to nothing.
    vertical->setChildrenCollapsible(false);

    auto* tarjeta_lotes = new Tarjeta(QStringLiteral("Lotes"));
    m_modelo_lotes = new ModeloLotes(this);
    m_tabla_lotes = tarjeta_lotes->agregar(new QTableView, 1);
    m_tabla_lotes->setObjectName(QStringLiteral("tabla_lotes"));
    ordenar_por_columnas(m_tabla_lotes, m_modelo_lotes);
    preparar_tabla(m_tabla_lotes, true);
    estirar_solo(m_tabla_lotes, {1});
    auto* botones = new QHBoxLayout;
    m_reenviar = new QPushButton(QStringLiteral("Reenviar solo los fallidos"));
    m_reenviar->setObjectName(QStringLiteral("reenviar"));
    m_duplicar = new QPushButton(QStringLiteral("Duplicar como envío nuevo"));
    m_duplicar->setObjectName(QStringLiteral("duplicar"));
    m_duplicar->setToolTip(
        QStringLiteral("Abre el asistente con la plantilla, los destinatarios y los archivos "
                       "adicionales de este lote, y lee los documentos de este mes."));
    m_eliminar = new QPushButton(QStringLiteral("Eliminar lote"));
    m_eliminar->setObjectName(QStringLiteral("Peligro"));
    botones->addWidget(m_reenviar);
    botones->addWidget(m_duplicar);
    botones->addStretch(1);
    botones->addWidget(m_eliminar);
    tarjeta_lotes->agregar_layout(botones);
    vertical->addWidget(tarjeta_lotes);

    auto* horizontal = new QSplitter(Qt::Horizontal);
    horizontal->setChildrenCollapsible(false);
    auto* tarjeta_items = new Tarjeta(QStringLiteral("Destinatarios del lote"));
    m_modelo_items = new ModeloItems(this);
    m_tabla_items = tarjeta_items->agregar(new QTableView, 1);
    m_tabla_items->setObjectName(QStringLiteral("tabla_items"));
    ordenar_por_columnas(m_tabla_items, m_modelo_items);
    preparar_tabla(m_tabla_items, false);
    estirar_solo(m_tabla_items, {});
    auto* tarjeta_correo = new Tarjeta(QStringLiteral("Correo enviado"));
    tarjeta_correo->setMaximumWidth(460);
    m_visor = tarjeta_correo->agregar(new VisorSeguro, 1);
    m_visor->setObjectName(QStringLiteral("visor"));
    m_visor->setPlaceholderText(QStringLiteral("Elija un destinatario para ver el correo que se le envió."));
    horizontal->addWidget(tarjeta_items);
    horizontal->addWidget(tarjeta_correo);
    // Initial share of width between the recipients and the mail viewer; the viewer's card is also
    // capped at 460 pixels.
    horizontal->setSizes({900, 380});
    vertical->addWidget(horizontal);
    vertical->setSizes({300, 340});
    columna->addWidget(vertical, 1);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    connect(m_actualizar, &QPushButton::clicked, this, &VistaHistorial::recargar);
    connect(m_excel, &QPushButton::clicked, this, &VistaHistorial::exportar_excel);
    connect(m_acuse, &QPushButton::clicked, this, &VistaHistorial::exportar_pdf);
    // Either date or each keystroke in the search reads the batch list from the service again.
    connect(m_desde, &QDateEdit::dateChanged, this, &VistaHistorial::recargar);
    connect(m_hasta, &QDateEdit::dateChanged, this, &VistaHistorial::recargar);
    connect(m_buscar, &QLineEdit::textChanged, this, &VistaHistorial::recargar);
    // Choosing a batch fills the recipients; choosing a recipient fills the mail viewer.
    connect(m_tabla_lotes->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VistaHistorial::lote_elegido);
    connect(m_tabla_items->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VistaHistorial::item_elegido);
    connect(m_reenviar, &QPushButton::clicked, this, &VistaHistorial::reenviar);
    connect(m_duplicar, &QPushButton::clicked, this, &VistaHistorial::duplicar);
    connect(m_eliminar, &QPushButton::clicked, this, &VistaHistorial::eliminar);
}

void VistaHistorial::recargar() {
    // A key missing from the statistics shows as zero through valor.
    const auto numeros = m_servicio.estadisticas();
    auto valor = [&](const char* clave) {
        const auto it = numeros.find(QString::fromLatin1(clave));
        return it == numeros.end() ? qint64(0) : it->second;
    };
    m_lotes->fijar(valor("lotes"));
    m_enviados->fijar(valor("enviados"));
    m_fallidos->fijar(valor("fallidos"));

    // The batch the user was looking at stays selected (its detail is read
    // again); with none of them left, the newest is.
    const bool conservada = recargar_conservando(m_tabla_lotes, Qt::UserRole, [this] {
        m_modelo_lotes->fijar(m_servicio.listar(m_desde->date(), m_hasta->date(), m_buscar->text()));
        ajustar_columnas(m_tabla_lotes);
    });
    // lote_elegido then finds no selection, clears the recipients and disables the actions; when
    // there are rows, selecting row 0 below calls it again for the newest batch.
    if (!conservada) lote_elegido();  // a reset drops the selection without telling its listeners
    // An empty list leaves nothing selected and replaces any message with the notice.
    if (m_modelo_lotes->rowCount() == 0) {
        m_mensaje->mostrar(QStringLiteral("No hay envíos registrados en el rango elegido."), TipoMensaje::INFO);
        return;
    }
    // While an export runs, its progress notice is left on the strip.
    if (!m_ocupada) m_mensaje->ocultar();
    if (!conservada) m_tabla_lotes->selectRow(0);
}

void VistaHistorial::lote_elegido() {
    const QModelIndexList filas = m_tabla_lotes->selectionModel()->selectedRows();
    // The previous batch decides whether the recipient selection can be kept or must start over.
    const std::optional<std::int64_t> antes = m_lote_actual;
    m_lote_actual.reset();
    // With several rows selected, only the first reported counts.
    if (!filas.isEmpty()) m_lote_actual = filas.first().data(Qt::UserRole).toLongLong();
    int fallidos = 0, pendientes = 0;
    QString no_eliminar;
    // The same batch read again keeps the recipient the user was on; another
    // batch starts with none (positions would name other recipients).
    const auto llenar = [&] {
        // The model lets go of the vector before m_items is cleared, so no view reads it while it
        // changes.
        m_modelo_items->fijar(nullptr);
        m_items.clear();
        m_visor->clear();
        if (!m_lote_actual) return;
        m_items = m_servicio.detalle(*m_lote_actual);
        m_modelo_items->fijar(&m_items);
        // The name, the addresses and the attachments share what the short
        // columns leave, each by what it needs, none cut while another has room.
        ajustar_columnas(m_tabla_items);
        repartir_ancho(m_tabla_items, {1, 2, 5});
    };
    if (m_lote_actual && m_lote_actual == antes) {
        // When the recipient selection could not be kept, the reset did not signal, so
        // item_elegido is called by hand to clear or refresh the viewer.
        if (!recargar_conservando(m_tabla_items, Qt::UserRole, llenar)) item_elegido();
    } else {
        llenar();
    }
    if (m_lote_actual) {
        const std::int64_t lote = *m_lote_actual;
        // While the batch is being sent its pending items are on their way.
        no_eliminar = HistoryService::motivo_para_no_eliminar(lote);
        // A non-empty reason also skips the count, so resending stays disabled while the batch
        // cannot be deleted.
        if (no_eliminar.isEmpty())
            for (const DetalleItem& it : m_items) {
                // Only undelivered items count, errors as failed and the rest as pending. For
                // example two errors and one pending give "Reenviar los 3 fallidos y pendientes",
                // a single error alone gives "Reenviar el fallido".
                if (!it.sin_entregar()) continue;
                if (it.estado == EstadoItem::ERROR)
                    ++fallidos;
                else
                    ++pendientes;
            }
    }
    const int n = fallidos + pendientes;
    m_reenviar->setEnabled(n > 0);
    if (n == 0)
        m_reenviar->setText(QStringLiteral("Reenviar solo los fallidos"));
    else if (pendientes == 0)
        m_reenviar->setText(n == 1 ? QStringLiteral("Reenviar el fallido")
                                   : QStringLiteral("Reenviar los %1 fallidos").arg(n));
    else if (fallidos == 0)
        m_reenviar->setText(n == 1 ? QStringLiteral("Reenviar el pendiente")
                                   : QStringLiteral("Reenviar los %1 pendientes").arg(n));
    else
        m_reenviar->setText(QStringLiteral("Reenviar los %1 fallidos y pendientes").arg(n));
    // A batch being sent cannot be deleted: the button says why.
    m_eliminar->setEnabled(no_eliminar.isEmpty());
    // The tooltip is empty when deletion is allowed.
    m_eliminar->setToolTip(no_eliminar);
}

QString VistaHistorial::html_del_correo(const DetalleItem& item) {
    // What the history kept in the header lines comes from outside (a server's
    // reply, a client's name, a file name): it is shown as text, never as markup.
    const QString adjuntos =
        item.adjuntos.isEmpty() ? QStringLiteral("ninguno") : item.adjuntos.join(QStringLiteral(", "));
    QString html = QStringLiteral("<p><b>Para:</b> ") + item.destinatarios.toHtmlEscaped();
    if (!item.cc.isEmpty()) html += QStringLiteral("<br><b>CC:</b> ") + item.cc.toHtmlEscaped();
    if (!item.cco.isEmpty()) html += QStringLiteral("<br><b>CCO:</b> ") + item.cco.toHtmlEscaped();
    html += QStringLiteral("<br><b>Asunto:</b> %1<br><b>Adjuntos:</b> %2")
                .arg(item.asunto.toHtmlEscaped(), adjuntos.toHtmlEscaped());
    if (item.reenviado_en_lote || item.quizas_entregado)
        html += QStringLiteral("<br><b>Estado:</b> ") + estado_visible(item).toHtmlEscaped();
    // The number of attempts appears only when there was more than one.
    if (item.intentos > 1) html += QStringLiteral("<br><b>Intentos:</b> %1").arg(item.intentos);
    if (!item.message_id.isEmpty()) html += QStringLiteral("<br><b>Message-ID:</b> ") + item.message_id.toHtmlEscaped();
    html += QStringLiteral("</p>");
    const QString coral = tema::texto_de(branding::CORAL).name();
    if (!item.error.isEmpty())
        html += QStringLiteral("<p style=\"color:%1\"><b>Error:</b> %2</p>").arg(coral, item.error.toHtmlEscaped());
    if (!item.rechazados.empty())
        html += QStringLiteral("<p style=\"color:%1\"><b>Rechazados por el servidor:</b> %2</p>")
                    .arg(coral, rechazos(item).join(QStringLiteral("; ")).toHtmlEscaped());
    // Unlike the header fields, the stored body is appended as HTML below a rule.
    return html + QStringLiteral("<hr>") + item.cuerpo;
}

void VistaHistorial::item_elegido() {
    const QModelIndexList filas = m_tabla_items->selectionModel()->selectedRows();
    if (filas.isEmpty()) {
        m_visor->clear();
        return;
    }
    // The topmost selected row, in the order the table shows.
    QModelIndex primera = filas.first();
    for (const QModelIndex& i : filas)
        if (i.row() < primera.row()) primera = i;
    // The role holds the position in m_items, not the visible row, so a sorted table still finds
    // its item; a position out of range leaves the viewer as it was.
    const int pos = primera.data(Qt::UserRole).toInt();
    if (pos < 0 || size_t(pos) >= m_items.size()) return;
    m_visor->setHtml(html_del_correo(m_items[size_t(pos)]));
}

void VistaHistorial::reenviar() {
    // Without a batch nothing happens and no message is shown; the button is disabled then, since
    // lote_elegido counts nothing to resend.
    if (m_lote_actual) Q_EMIT reenvio_solicitado(*m_lote_actual);
}

void VistaHistorial::duplicar() {
    if (!m_lote_actual) {
        m_mensaje->mostrar(QStringLiteral("Seleccione un lote."), TipoMensaje::AVISO);
        return;
    }
    Q_EMIT duplicar_solicitado(*m_lote_actual);
}

void VistaHistorial::eliminar() {
    if (!m_lote_actual) {
        m_mensaje->mostrar(QStringLiteral("Seleccione un lote."), TipoMensaje::AVISO);
        return;
    }
    // The service is called only when the user confirms.
    if (!dialogos().preguntar(this, QStringLiteral("Eliminar lote"),
                              QStringLiteral("Se borrará este lote del historial junto con su detalle. Los correos "
                                             "ya enviados no se pueden recuperar. ¿Continuar?"),
                              {QStringLiteral("Eliminar lote"), QStringLiteral("Cancelar")}))
        return;
    try {
        m_servicio.eliminar(*m_lote_actual);
    } catch (const ErrorHistorial& e) {
        // The service's own message is shown and the list is left as it was.
        m_mensaje->mostrar(e.mensaje(), TipoMensaje::AVISO);
        return;
    }
    // Forgetting the batch first makes lote_elegido treat whatever is selected next as a new
    // batch, starting its recipients without a selection.
    m_lote_actual.reset();
    recargar();
    // Shown after recargar, which would otherwise hide it.
    m_mensaje->mostrar(QStringLiteral("Lote eliminado del historial."), TipoMensaje::EXITO);
}

void VistaHistorial::exportar_excel() {
    // A second export is ignored while one is being written.
    if (m_ocupada) return;
    bool solo_lote = false;
    if (m_lote_actual) {
        const int r = dialogos().elegir(this, QStringLiteral("Exportar historial"),
                                        QStringLiteral("¿Exportar solo el lote seleccionado?\n\n"
                                                       "Si responde «No», se exporta todo el historial."),
                                        {QStringLiteral("Sí"), QStringLiteral("No"), QStringLiteral("Cancelar")}, 0);
        // Only "Sí" (0) and "No" (1) go on; "Cancelar" or a closed dialog stops here.
        if (r != 0 && r != 1) return;
        solo_lote = r == 0;
    }
    const std::optional<std::int64_t> lote = solo_lote ? m_lote_actual : std::nullopt;
    // For example batch 42 gives the prefix "lote_42", from which excel::nombre_sugerido builds
    // the suggested file name.
    const QString prefijo = lote ? QStringLiteral("lote_%1").arg(*lote) : QStringLiteral("historial");
    const QString destino = dialogos().guardar_archivo(this, QStringLiteral("Exportar"),
                                                       QDir(exports_dir()).filePath(excel::nombre_sugerido(prefijo)),
                                                       QStringLiteral("Libro de Excel (*.xlsx)"));
    if (destino.isEmpty()) return;
    // The worker captures this local copy of the service rather than reaching the screen's member
    // from the other thread.
    const HistoryService servicio = m_servicio;
    ejecutar(
        QStringLiteral("Exportando..."),
        [destino, lote, servicio] {
            // The text returned is passed to the success handler as the written path.
            return lote ? excel::exportar_lote(destino, *lote, &servicio)
                        : excel::exportar_historial(destino, &servicio);
        },
        QStringLiteral("Exportado a "), QStringLiteral("No se pudo exportar: "));
}

void VistaHistorial::exportar_pdf() {
    if (m_ocupada) return;
    if (!m_lote_actual) {
        m_mensaje->mostrar(QStringLiteral("Seleccione el lote del que quiere el acuse."), TipoMensaje::AVISO);
        return;
    }
    // The id is fixed now, so changing the selection during the file dialog or the work does not
    // change which batch the acuse covers.
    const std::int64_t lote = *m_lote_actual;
    const QString destino =
        dialogos().guardar_archivo(this, QStringLiteral("Guardar acuse"),
                                   QDir(exports_dir()).filePath(QStringLiteral("acuse_lote_%1.pdf").arg(lote)),
                                   QStringLiteral("Documento PDF (*.pdf)"));
    if (destino.isEmpty()) return;
    const HistoryService servicio = m_servicio;
    ejecutar(
        QStringLiteral("Generando el acuse..."),
        [destino, lote, servicio] { return exportar_acuse(destino, lote, &servicio); },
        QStringLiteral("Acuse generado en "), QStringLiteral("No se pudo generar el acuse: "));
}

// Writing a whole history can take a while: the file is written in its own
// thread and the two header actions wait for it.
void VistaHistorial::ejecutar(const QString& aviso_inicio, std::function<QString()> trabajo, QString prefijo_exito,
                              QString prefijo_error) {
    // The flag and the disabled buttons keep a second export out until fin runs, on success or on
    // error.
    m_ocupada = true;
    m_excel->setEnabled(false);
    m_acuse->setEnabled(false);
    m_mensaje->mostrar(aviso_inicio, TipoMensaje::INFO);
    auto fin = [this] {
        m_ocupada = false;
        m_excel->setEnabled(true);
        m_acuse->setEnabled(true);
    };
    // The first handler receives the path returned by the work, the second the error text; both
    // re-enable the buttons, show the outcome and emit trabajo_terminado.
    en_segundo_plano<QString>(
        this, std::move(trabajo),
        [this, fin, prefijo_exito](QString ruta) {
            fin();
            m_mensaje->mostrar(prefijo_exito + QDir::toNativeSeparators(ruta), TipoMensaje::EXITO);
            Q_EMIT trabajo_terminado();
        },
        [this, fin, prefijo_error](const QString& error) {
            fin();
            m_mensaje->mostrar(prefijo_error + error, TipoMensaje::ERROR);
            Q_EMIT trabajo_terminado();
        });
}

}  // namespace tessivo::ui
