/*
 * Shows the client catalogue as a table that is filtered in memory, and lets the user create,
 * edit, delete, import and export clients. `recargar` reads every client into `ModeloClientes`
 * once, precomputing each row's texts. The search box and the "Solo activos" check then only
 * rebuild the list of visible rows, and `contar` re-describes the result. Drops and the
 * "Importar..." button both open `DialogoImportar`, and export runs through `en_segundo_plano`.
 * `DialogoCliente` validates the RFC, the name and every address box before one session writes the
 * client and replaces all of its contacts.
 */
#include "app/ui/vista_clientes.h"
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/core/destinatarios.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/io/exportaciones_excel.h"
#include "app/texto/texto.h"
#include "app/ui/dialogo_columnas.h"
#include "app/ui/dialogos.h"
#include "app/ui/soltar.h"
#include "app/ui/tablas.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/widgets.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace tessivo::ui {

namespace {

const QString SEPARADOR = QStringLiteral(", ");
const QString SUBTITULO = QStringLiteral(
    "Catálogo persistente de destinatarios. El RFC es la llave con la que se "
    "emparejan los documentos.");

// Marks an address box as holding something that is not an address, or
// clears the mark; the reason stays on the box as its tooltip.
void marcar(QPlainTextEdit* caja, const QString& motivo) {
    // The "invalido" property is true only when there is a reason, so an empty reason also clears
    // an earlier mark.
    caja->setProperty("invalido", !motivo.isEmpty());
    caja->setToolTip(motivo);
    // An empty reason sets an empty style sheet, which drops the coral border; any other reason
    // draws a 1px border in CORAL.
    caja->setStyleSheet(
        motivo.isEmpty()
            ? QString()
            : QStringLiteral("QPlainTextEdit { border: 1px solid %1; }").arg(QString::fromLatin1(branding::CORAL)));
}

// Text of only spaces becomes nullopt, so optional fields are stored as absent rather than empty;
// e.g. "  " gives nullopt and " Orlesa " gives "Orlesa".
std::optional<QString> recortado_o_nada(const QString& s) {
    const QString t = s.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

// ---------------------------------------------------------------- model

// The whole catalogue as read by `recargar`, and the rows the search and the
// check box let through. Each row's texts are made once, when it is read.
class ModeloClientes : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // One client's cells, built once in `fijar`, so painting and searching never go back to the
    // `Cliente`.
    struct Fila {
        qint64 id = 0;
        QString rfc, razon_social, alias, correos, copias;
        bool activo = true;
        // True when the client has no PARA address; it drives both the "sin correo" text in column
        // 3 and its coral colour.
        bool sin_correo = false;
        QString busqueda;  // RFC, name and alias, case-folded
    };

    // Replaces every row. The visible set is rebuilt at the end by calling `filtrar` with the last
    // text and flag it saw.
    void fijar(const std::vector<Cliente>& clientes) {
        m_filas.clear();
        m_filas.reserve(clientes.size());
        for (const Cliente& c : clientes) {
            Fila f;
            f.id = c.id;
            f.rfc = c.rfc;
            f.razon_social = c.razon_social;
            f.alias = c.alias.value_or(QString());
            const QStringList para = c.correos(RolContacto::PARA);
            f.sin_correo = para.isEmpty();
            f.correos = f.sin_correo ? QStringLiteral("sin correo") : para.join(SEPARADOR);
            // CC and CCO share one column, with the CC addresses first.
            f.copias = (c.correos(RolContacto::CC) + c.correos(RolContacto::CCO)).join(SEPARADOR);
            f.activo = c.activo;
            // The newline between fields keeps a typed needle from matching across the end of one
            // field and the start of the next.
            f.busqueda = (f.rfc + QLatin1Char('\n') + f.razon_social + QLatin1Char('\n') + f.alias).toCaseFolded();
            m_filas.push_back(std::move(f));
        }
        // The search and the check box in force apply to the rows just read.
        filtrar(m_texto, m_solo_activos);
    }

    // A text of spaces lets everything through, as the catalogue's own search does.
    void filtrar(const QString& texto, bool solo_activos) {
        // Kept so that `fijar` can apply the same filter to a freshly read catalogue.
        m_texto = texto;
        m_solo_activos = solo_activos;
        // Folding both sides makes the search case-insensitive, e.g. "orl" matches the RFC
        // "ORL0505057K2".
        const QString aguja = texto.trimmed().toCaseFolded();
        // The whole visible set changes, so the views are reset rather than told row by row.
        beginResetModel();
        m_visibles.clear();
        // `m_visibles` holds indices into `m_filas`, in catalogue order.
        for (int i = 0; i < int(m_filas.size()); ++i) {
            const Fila& f = m_filas[size_t(i)];
            if (solo_activos && !f.activo) continue;
            if (!aguja.isEmpty() && !f.busqueda.contains(aguja)) continue;
            m_visibles.push_back(i);
        }
        endResetModel();
    }

    // `r` is a visible row. It is mapped through `m_visibles`, so it must be below `rowCount()`.
    const Fila& fila(int r) const { return m_filas[size_t(m_visibles[size_t(r)])]; }

    // A flat table: no index has children.
    int rowCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : int(m_visibles.size()); }
    // Six columns, matching the six titles in `headerData`.
    int columnCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : 6; }

    QVariant headerData(int seccion, Qt::Orientation o, int rol) const override {
        static const QStringList titulos{QStringLiteral("RFC"),    QStringLiteral("Razón social"),
                                         QStringLiteral("Alias"),  QStringLiteral("Correos"),
                                         QStringLiteral("CC/CCO"), QStringLiteral("Activo")};
        // Only horizontal display titles are answered; vertical headers get nothing.
        if (o == Qt::Horizontal && rol == Qt::DisplayRole && seccion >= 0 && seccion < titulos.size())
            return titulos[seccion];
        return {};
    }

    QVariant data(const QModelIndex& i, int rol) const override {
        // Guards against an index that outlived a reset that shrank the visible rows.
        if (!i.isValid() || i.row() >= rowCount()) return {};
        const Fila& f = fila(i.row());
        switch (rol) {
        case Qt::DisplayRole:
        // The tooltip repeats the cell so that long address lists can be read in full. Column 5
        // gives no tooltip.
        case Qt::ToolTipRole:
            switch (i.column()) {
            case 0: return f.rfc;
            case 1: return f.razon_social;
            case 2: return f.alias;
            case 3: return f.correos;
            case 4: return f.copias;
            case 5:
                return rol == Qt::DisplayRole ? (f.activo ? QStringLiteral("Sí") : QStringLiteral("No")) : QVariant();
            }
            break;
        // The id is answered on column 0 only. `seleccionados` reads it from `selectedRows()`,
        // whose indices are in column 0 by default.
        case VistaClientes::ROL_ID:
            if (i.column() == 0) return f.id;
            break;
        case Qt::ForegroundRole:
            if (i.column() == 3 && f.sin_correo) return tema::texto_de(branding::CORAL);
            if (i.column() == 5 && !f.activo) return QColor(QString::fromLatin1(branding::TEXTO_SUAVE));
            break;
        case Qt::TextAlignmentRole:
            if (i.column() == 5) return int(Qt::AlignCenter);
            break;
        }
        return {};
    }

private:
    // All rows as last read, including those the filter hides.
    std::vector<Fila> m_filas;
    // Positions in `m_filas` of the rows now shown.
    std::vector<int> m_visibles;
    // The last search text and check-box state, reapplied by `fijar`.
    QString m_texto;
    bool m_solo_activos = false;
};

// ---------------------------------------------------------------- screen

VistaClientes::VistaClientes(QWidget* parent) : QWidget(parent) {
    // The widgets must exist before `recargar` fills the table and `contar` writes the header.
    construir();
    setAcceptDrops(true);
    // A workbook dropped on the search box is an import, not text to look for.
    m_buscar->setAcceptDrops(false);
    // First read of the catalogue.
    recargar();
}

// The endings `clasificar_soltado` treats as importable on this screen.
const QStringList& VistaClientes::extensiones_importables() {
    static const QStringList e{QStringLiteral(".xlsx"), QStringLiteral(".xlsm"), QStringLiteral(".csv")};
    return e;
}

void VistaClientes::dragEnterEvent(QDragEnterEvent* e) {
    // A drag is accepted only when `trae_direcciones` approves its data; anything else is refused
    // before it can be dropped.
    if (trae_direcciones(e->mimeData())) e->acceptProposedAction();
}

// The same test as on enter, repeated as the pointer moves over the screen.
void VistaClientes::dragMoveEvent(QDragMoveEvent* e) {
    if (trae_direcciones(e->mimeData())) e->acceptProposedAction();
}

void VistaClientes::dropEvent(QDropEvent* e) {
    if (!trae_direcciones(e->mimeData())) return;
    e->acceptProposedAction();
    // Splits the drop into the files this screen can import and those it ignores, which
    // `texto_ignorados` then explains.
    const Soltado s = clasificar_soltado(e->mimeData(), extensiones_importables(), false);
    const QString ignorados =
        texto_ignorados(s, QStringLiteral("no es un libro de Excel (.xlsx, .xlsm) ni un archivo .csv"));
    // Several workbooks import none of them, e.g. two .xlsx files give "se soltaron 2".
    if (s.aceptados.size() > 1) {
        m_mensaje->mostrar(QStringLiteral("Suelte un solo libro a la vez: se soltaron %1.").arg(s.aceptados.size()),
                           TipoMensaje::AVISO);
        return;
    }
    // With no usable file, only the explanation of what was ignored is shown.
    if (s.nada_aceptado()) {
        m_mensaje->mostrar(QStringLiteral("No se importó nada. ") + ignorados, TipoMensaje::AVISO);
        return;
    }
    // The dialog's report says what the workbook brought; what was left out
    // of the drop is said after it.
    const bool hecho = importar(s.aceptados.first());
    // `importar` has already shown its report, so `m_mensaje->text()` reads that report and the
    // ignored part is appended. If the dialog was cancelled, only the ignored part is shown.
    if (!ignorados.isEmpty())
        m_mensaje->mostrar(hecho ? m_mensaje->text() + QStringLiteral(" ") + ignorados : ignorados, TipoMensaje::AVISO);
}

// Lays the screen out from top to bottom: the header with its actions, the search bar, the table,
// the empty-state note and the message line.
void VistaClientes::construir() {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);

    m_encabezado = new EncabezadoVista(QStringLiteral("Clientes"), SUBTITULO, this);
    m_nuevo = m_encabezado->agregar_accion(new QPushButton(QStringLiteral("Nuevo cliente")));
    m_nuevo->setObjectName(QStringLiteral("Primario"));
    m_importar = m_encabezado->agregar_accion(new QPushButton(QStringLiteral("Importar...")));
    m_importar->setObjectName(QStringLiteral("importar"));
    m_importar->setToolTip(QStringLiteral("También puede soltar un libro .xlsx, .xlsm o .csv sobre esta pantalla."));
    m_exportar = m_encabezado->agregar_accion(new QPushButton(QStringLiteral("Exportar")));
    m_exportar->setObjectName(QStringLiteral("exportar"));
    columna->addWidget(m_encabezado);

    auto* barra = new QHBoxLayout;
    barra->setSpacing(8);
    m_buscar = new QLineEdit;
    m_buscar->setObjectName(QStringLiteral("buscar"));
    m_buscar->setPlaceholderText(QStringLiteral("Buscar por RFC, razón social o alias..."));
    m_buscar->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_buscar->setClearButtonEnabled(true);
    m_solo_activos = new QCheckBox(QStringLiteral("Solo activos"));
    m_solo_activos->setObjectName(QStringLiteral("solo_activos"));
    m_editar = new QPushButton(QStringLiteral("Editar"));
    m_editar->setObjectName(QStringLiteral("editar"));
    m_eliminar = new QPushButton(QStringLiteral("Eliminar"));
    m_eliminar->setObjectName(QStringLiteral("Peligro"));
    barra->addWidget(m_buscar, 1);
    barra->addSpacing(4);
    barra->addWidget(m_solo_activos);
    barra->addSpacing(4);
    barra->addWidget(m_editar);
    barra->addWidget(m_eliminar);
    columna->addLayout(barra);

    // Parented to the screen, which therefore owns the model.
    m_modelo = new ModeloClientes(this);
    m_tabla = new QTableView;
    m_tabla->setObjectName(QStringLiteral("tabla_clientes"));
    ordenar_por_columnas(m_tabla, m_modelo);
    preparar_tabla(m_tabla, false);
    estirar_solo(m_tabla, {});
    columna->addWidget(m_tabla, 1);

    // With nothing to list, the table alone would be a blank box.
    m_vacio = new Mensaje;
    m_vacio->setObjectName(QStringLiteral("catalogoVacio"));
    columna->addWidget(m_vacio);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    connect(m_nuevo, &QPushButton::clicked, this, &VistaClientes::nuevo);
    // Called with no file, so the import dialog opens with nothing loaded.
    connect(m_importar, &QPushButton::clicked, this, [this] { importar(); });
    connect(m_exportar, &QPushButton::clicked, this, &VistaClientes::exportar);
    connect(m_editar, &QPushButton::clicked, this, &VistaClientes::editar);
    connect(m_eliminar, &QPushButton::clicked, this, &VistaClientes::eliminar);
    // A double click edits the first selected client, like the button.
    connect(m_tabla, &QTableView::doubleClicked, this, &VistaClientes::editar);
    // Both controls go to `filtrar`, which reads the current state of both.
    connect(m_buscar, &QLineEdit::textChanged, this, &VistaClientes::filtrar);
    connect(m_solo_activos, &QCheckBox::toggled, this, &VistaClientes::filtrar);
}

// Reads the whole catalogue and rebuilds the model inside `recargar_conservando`, which is given
// `ROL_ID`, the role by which each row answers its client id.
void VistaClientes::recargar() {
    recargar_conservando(m_tabla, ROL_ID, [this] {
        auto clientes = session_lectura([](Sesion& s) { return ClienteRepo(s).listar(); });
        // Lets `contar` tell an empty catalogue apart from a search that matches nothing.
        m_catalogo_vacio = clientes.empty();
        // `fijar` reapplies the current search and check box, so a reload keeps the filter.
        m_modelo->fijar(clientes);
        // The name, the addresses and the copies share the spare width by what each needs.
        ajustar_columnas(m_tabla);
        repartir_ancho(m_tabla, {1, 3, 4});
    });
    // Counted after the reload so that the header and the empty note match the new rows.
    contar();
}

void VistaClientes::filtrar() {
    // Only the visible set changes; nothing is read from the database.
    recargar_conservando(m_tabla, ROL_ID, [this] { m_modelo->filtrar(m_buscar->text(), m_solo_activos->isChecked()); });
    contar();
}

// The count is of visible rows, not of the catalogue, e.g. 40 clients and a search matching 3 give
// "3 cliente(s)".
void VistaClientes::contar() {
    m_encabezado->fijar_subtitulo(
        QStringLiteral("%1 cliente(s) en el catálogo. El RFC es la llave con la que se emparejan los documentos.")
            .arg(m_modelo->rowCount()));
    // An empty catalogue takes priority over "no match", since any search over nothing also
    // matches nothing.
    if (m_catalogo_vacio)
        m_vacio->mostrar(QStringLiteral("El catálogo está vacío. Pulse «Nuevo cliente» para capturar uno, o "
                                        "«Importar...» para traer su lista desde Excel o CSV."),
                         TipoMensaje::INFO);
    else if (m_modelo->rowCount() == 0)
        m_vacio->mostrar(QStringLiteral("Ningún cliente coincide con la búsqueda."), TipoMensaje::INFO);
    else
        m_vacio->ocultar();
}

// Returns ids in table order: the selection's rows are sorted by row, so `editar` edits the
// topmost selected client.
QList<qint64> VistaClientes::seleccionados() const {
    QModelIndexList filas = m_tabla->selectionModel()->selectedRows();
    std::sort(filas.begin(), filas.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<qint64> ids;
    for (const QModelIndex& i : filas) ids << i.data(ROL_ID).toLongLong();
    return ids;
}

void VistaClientes::nuevo() {
    // No id means the dialog creates a client.
    DialogoCliente dialogo(std::nullopt, this);
    // The table is reloaded only when the dialog saved something.
    if (dialogo.exec() != QDialog::Accepted) return;
    recargar();
    m_mensaje->mostrar(QStringLiteral("Cliente guardado."), TipoMensaje::EXITO);
}

void VistaClientes::editar() {
    const QList<qint64> ids = seleccionados();
    if (ids.isEmpty()) {
        m_mensaje->mostrar(QStringLiteral("Seleccione un cliente para editarlo."), TipoMensaje::AVISO);
        return;
    }
    // Only the first selected client is edited, even when several are selected.
    DialogoCliente dialogo(ids.first(), this);
    if (dialogo.exec() != QDialog::Accepted) return;
    recargar();
    m_mensaje->mostrar(QStringLiteral("Cliente actualizado."), TipoMensaje::EXITO);
}

void VistaClientes::eliminar() {
    const QList<qint64> ids = seleccionados();
    if (ids.isEmpty()) {
        m_mensaje->mostrar(QStringLiteral("Seleccione al menos un cliente."), TipoMensaje::AVISO);
        return;
    }
    // The count in the question is the number of selected ids; any answer other than confirming
    // stops here.
    if (!dialogos().preguntar(this, QStringLiteral("Eliminar clientes"),
                              QStringLiteral("Se eliminarán %1 cliente(s) y sus contactos.\nEl historial de envíos se "
                                             "conserva. ¿Continuar?")
                                  .arg(ids.size()),
                              {QStringLiteral("Eliminar"), QStringLiteral("Cancelar")}))
        return;
    try {
        // All deletions run inside one `session_scope`. On an exception the error is shown and the
        // table is not reloaded.
        session_scope([&](Sesion& s) {
            ClienteRepo repo(s);
            for (qint64 id : ids) repo.eliminar(id);
        });
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo eliminar: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    // Reload before the success message, so `contar` has already updated the header.
    recargar();
    m_mensaje->mostrar(QStringLiteral("%1 cliente(s) eliminados.").arg(ids.size()), TipoMensaje::EXITO);
}

// True only when the dialog was accepted; `dropEvent` uses it to decide whether to append to the
// report.
bool VistaClientes::importar(const QString& archivo) {
    DialogoImportar dialogo(this);
    // An empty path opens the dialog for the user to choose a file.
    if (!archivo.isEmpty()) dialogo.cargar(archivo);
    if (dialogo.exec() != QDialog::Accepted) return false;
    // Reloaded before the report, so the new clients are already listed.
    recargar();
    // Rows left out (a bad RFC, an address that is not one) are never
    // reported as a plain success.
    if (dialogo.problemas().isEmpty())
        m_mensaje->mostrar(QStringLiteral("Importación terminada: %1 cliente(s) nuevos.").arg(dialogo.creados()),
                           TipoMensaje::EXITO);
    else
        m_mensaje->mostrar(QStringLiteral("Importación terminada con avisos: %1 cliente(s) nuevos; %2 fila(s) no se "
                                          "importaron.")
                               .arg(dialogo.creados())
                               .arg(dialogo.problemas().size()),
                           TipoMensaje::AVISO);
    return true;
}

void VistaClientes::exportar() {
    // Guards against a second export while one is running; the button is also disabled for that
    // time.
    if (m_exportando) return;
    const QString destino =
        dialogos().guardar_archivo(this, QStringLiteral("Exportar catálogo"),
                                   QDir(exports_dir()).filePath(excel::nombre_sugerido(QStringLiteral("clientes"))),
                                   QStringLiteral("Libro de Excel (*.xlsx)"));
    // An empty path means the save dialog was cancelled.
    if (destino.isEmpty()) return;
    m_exportando = true;
    m_exportar->setEnabled(false);
    m_mensaje->mostrar(QStringLiteral("Exportando..."), TipoMensaje::INFO);
    // Used by both the success and the failure callbacks, so the button comes back either way.
    auto fin = [this] {
        m_exportando = false;
        m_exportar->setEnabled(true);
    };
    // The first callable writes the workbook and captures only `destino`; its returned path, or an
    // error text, reaches one of the two callbacks.
    en_segundo_plano<QString>(
        this, [destino] { return excel::exportar_clientes(destino); },
        [this, fin](QString ruta) {
            fin();
            m_mensaje->mostrar(QStringLiteral("Catálogo exportado a ") + QDir::toNativeSeparators(ruta),
                               TipoMensaje::EXITO);
        },
        [this, fin](const QString& error) {
            fin();
            m_mensaje->mostrar(QStringLiteral("No se pudo exportar: ") + error, TipoMensaje::ERROR);
        });
}

// ---------------------------------------------------------------- DialogoCliente

DialogoCliente::DialogoCliente(std::optional<qint64> cliente_id, QWidget* parent) : QDialog(parent), m_id(cliente_id) {
    // The title follows whether an id was given.
    setWindowTitle(m_id ? QStringLiteral("Editar cliente") : QStringLiteral("Nuevo cliente"));
    setMinimumWidth(520);
    auto* columna = new QVBoxLayout(this);
    columna->setSpacing(8);

    auto* formulario = new QFormLayout;
    formulario->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_rfc = new QLineEdit;
    m_rfc->setObjectName(QStringLiteral("rfc"));
    // 13 is the longer of the two RFC lengths named in `guardar`'s error message.
    m_rfc->setMaxLength(13);
    m_rfc->setPlaceholderText(QStringLiteral("ORL0505057K2"));
    m_razon = new QLineEdit;
    m_razon->setObjectName(QStringLiteral("razon_social"));
    m_alias = new QLineEdit;
    m_alias->setObjectName(QStringLiteral("alias"));
    m_alias->setPlaceholderText(QStringLiteral("Nombre corto para buscarlo más rápido"));
    m_activo = new QCheckBox(QStringLiteral("Activo"));
    m_activo->setObjectName(QStringLiteral("activo"));
    m_activo->setChecked(true);
    formulario->addRow(QStringLiteral("RFC *"), m_rfc);
    formulario->addRow(QStringLiteral("Razón social *"), m_razon);
    formulario->addRow(QStringLiteral("Alias"), m_alias);
    formulario->addRow(QString(), m_activo);
    columna->addLayout(formulario);

    columna->addWidget(new QLabel(QStringLiteral("Correos (uno por línea; se acepta 'nombre <correo>')")));
    // Adds a label and a box in order and returns the box so that the caller can keep it.
    auto caja = [&](const QString& etiqueta, const char* nombre, int alto) {
        columna->addWidget(new QLabel(etiqueta));
        auto* c = new QPlainTextEdit;
        c->setObjectName(QString::fromLatin1(nombre));
        c->setMaximumHeight(alto);
        // Tab moves to the next field instead of typing a tab into the box.
        c->setTabChangesFocus(true);
        columna->addWidget(c);
        return c;
    };
    m_para = caja(QStringLiteral("Para:"), "para", 80);
    m_para->setPlaceholderText(QStringLiteral("contabilidad@orlesa.mx"));
    m_cc = caja(QStringLiteral("Con copia (CC):"), "cc", 52);
    m_cco = caja(QStringLiteral("Copia oculta (CCO):"), "cco", 52);
    m_notas = caja(QStringLiteral("Notas:"), "notas", 60);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    auto* botones = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    sin_iconos(botones);
    botones->button(QDialogButtonBox::Save)->setText(QStringLiteral("Guardar"));
    botones->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("Primario"));
    botones->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    columna->addWidget(botones);
    connect(botones, &QDialogButtonBox::accepted, this, &DialogoCliente::guardar);
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Only an edit is filled from the database; a new client starts blank apart from "Activo".
    if (m_id) llenar();
}

void DialogoCliente::llenar() {
    // If the id no longer exists, the form stays blank and `guardar` creates a new client.
    const auto cliente = session_lectura([&](Sesion& s) { return ClienteRepo(s).por_id(*m_id); });
    if (!cliente) return;
    m_rfc->setText(cliente->rfc);
    m_razon->setText(cliente->razon_social);
    m_alias->setText(cliente->alias.value_or(QString()));
    m_activo->setChecked(cliente->activo);
    m_notas->setPlainText(cliente->notas.value_or(QString()));
    m_para->setPlainText(cliente->correos(RolContacto::PARA).join(QLatin1Char('\n')));
    m_cc->setPlainText(cliente->correos(RolContacto::CC).join(QLatin1Char('\n')));
    m_cco->setPlainText(cliente->correos(RolContacto::CCO).join(QLatin1Char('\n')));
}

void DialogoCliente::guardar() {
    // An invalid RFC gives nullopt; a valid one is stored in its normalized form.
    const auto rfc = normalizar_rfc(m_rfc->text());
    if (!rfc) {
        m_mensaje->mostrar(QStringLiteral("El RFC no tiene un formato válido (12 caracteres para persona moral, 13 "
                                          "para persona física)."),
                           TipoMensaje::ERROR);
        return;
    }
    // A name of only spaces counts as empty.
    const QString razon = m_razon->text().trimmed();
    if (razon.isEmpty()) {
        m_mensaje->mostrar(QStringLiteral("La razón social es obligatoria."), TipoMensaje::ERROR);
        return;
    }
    // Any text may surround the addresses (a name before one in angle
    // brackets), but what was written as an address must be one: dropping
    // it would store the client without it and call that a success.
    std::vector<std::pair<RolContacto, QStringList>> por_rol;
    QPlainTextEdit* primera_mala = nullptr;
    QString error_correos;
    // Every box is checked and marked even after the first error, so every bad box is highlighted.
    // Only the first bad box gets the focus and its first reason in the message.
    for (const auto& [rol, caja, nombre] : {std::tuple{RolContacto::PARA, m_para, QStringLiteral("Para")},
                                            std::tuple{RolContacto::CC, m_cc, QStringLiteral("CC")},
                                            std::tuple{RolContacto::CCO, m_cco, QStringLiteral("CCO")}}) {
        const RevisionCorreos revision = revisar_correos(caja->toPlainText(), true);
        QStringList motivos;
        for (const CorreoRechazado& c : revision.rechazados) motivos << explicar(c) + QLatin1Char('.');
        // An empty join clears the mark from a box that was corrected since the last attempt.
        marcar(caja, motivos.join(QLatin1Char('\n')));
        if (!motivos.isEmpty() && !primera_mala) {
            primera_mala = caja;
            error_correos = nombre + QStringLiteral(": ") + motivos.first();
        }
        // PARA is pushed first, which the principal-address rule below relies on.
        por_rol.emplace_back(rol, revision.correos);
    }
    if (primera_mala) {
        primera_mala->setFocus();
        m_mensaje->mostrar(error_correos, TipoMensaje::ERROR);
        return;
    }

    // Set to another client that already has this RFC; in that case nothing is written.
    std::optional<Cliente> otro;
    try {
        otro = session_scope([&](Sesion& s) -> std::optional<Cliente> {
            ClienteRepo repo(s);
            // A match on the client's own id is not a conflict, so an edit may keep its RFC.
            if (auto existente = repo.por_rfc(*rfc); existente && (!m_id || existente->id != *m_id)) return existente;
            std::optional<Cliente> c = m_id ? repo.por_id(*m_id) : std::nullopt;
            // New, or deleted while the dialog was open.
            if (!c) c = repo.crear(*rfc, razon);
            c->rfc = *rfc;
            c->razon_social = razon;
            c->alias = recortado_o_nada(m_alias->text());
            c->activo = m_activo->isChecked();
            c->notas = recortado_o_nada(m_notas->toPlainText());
            // Every old contact is deleted before a new one goes in, so the
            // unique (client, address, role) index never sees both.
            c->contactos.clear();
            // This first update stores the client with no contacts, removing the old ones.
            repo.actualizar(*c);
            // Only the first PARA address is principal, e.g. PARA a, b and CC c make a principal
            // and b and c not.
            bool primero = true;
            for (const auto& [rol, correos] : por_rol) {
                for (const QString& correo : correos) {
                    Contacto k;
                    k.cliente_id = c->id;
                    k.email = correo;
                    k.rol = texto(rol);
                    k.principal = rol == RolContacto::PARA && primero;
                    if (rol == RolContacto::PARA) primero = false;
                    c->contactos.push_back(k);
                }
            }
            // The second update stores the new contacts.
            repo.actualizar(*c);
            // nullopt means the client was saved.
            return std::nullopt;
        });
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo guardar: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    // With a duplicate RFC the dialog stays open, naming the client that holds it.
    if (otro) {
        m_mensaje->mostrar(QStringLiteral("Ya existe un cliente con el RFC %1: %2.").arg(*rfc, otro->razon_social),
                           TipoMensaje::ERROR);
        return;
    }
    // Accepted only after a successful save, so the screen reloads only then.
    accept();
}

}  // namespace tessivo::ui
