/*
 * The template screen: a searchable list of stored templates, an editor for name, category,
 * subject, body, attached document kinds and two flags, a list of variables to insert, and import
 * or export of .tvpl packages in background threads. m_plantilla_id names the template in the form
 * (empty for a new one). foto() is compared with m_referencia, and tomar_referencia runs after
 * each load, clear and save, so every action that would replace the form first asks through
 * descartar_cambios. The body lives in two editors: m_fuente says which one holds the current
 * text, and tab changes copy it across. Package work sets m_ocupada and disables import and export
 * until terminar_trabajo emits trabajo_terminado.
 */
#include "app/ui/vista_plantillas.h"
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/plantillas_service.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/paquete_plantillas.h"
#include "app/ui/dialogos.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace tessivo::ui {

namespace {

// Default subject and body of a new form; limpiar_formulario puts them in both body editors before
// taking the baseline, so a freshly cleared form does not count as changed.
const QString ASUNTO_NUEVA = QStringLiteral("Documentos fiscales de {{ periodo }} — {{ razon_social }}");
const QString CUERPO_NUEVA = QStringLiteral(
    "<p>Buen día,</p><p>Le compartimos los documentos correspondientes a {{ periodo }}.</p>"
    "<p>Quedamos atentos a cualquier duda o comentario.</p><p>Saludos cordiales.</p>");
// Shared by the open dialog of importar and the save dialog of exportar.
const QString FILTRO_PAQUETE = QStringLiteral("Paquete de plantillas (*.tvpl)");

// Wraps a bare name the way it is inserted and listed, with the inner spaces: "periodo" gives "{{
// periodo }}".
QString variable(const QString& nombre) { return QStringLiteral("{{ ") + nombre + QStringLiteral(" }}"); }

// A template name as a file name: names travel in packages from other
// computers, so nothing in one may pick another folder or an invalid name.
QString nombre_de_archivo(const QString& nombre) {
    // Backslash, slash, colon, asterisk, question mark, double quote, angle brackets, pipe and
    // control characters 0x00 to 0x1f each become an underscore, then the ends are trimmed:
    // "Mensual: IVA/ISR" becomes "Mensual_ IVA_ISR".
    static const QRegularExpression prohibidos(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])"));
    QString limpio = QString(nombre).replace(prohibidos, QStringLiteral("_")).trimmed();
    while (limpio.startsWith(QLatin1Char('.'))) limpio.remove(0, 1);
    // An empty result falls back to "plantillas", the same name proposed when every template is
    // exported.
    return limpio.isEmpty() ? QStringLiteral("plantillas") : limpio;
}

// The button is created without a parent and gets one when a layout or header takes it; an empty
// object name is left unset.
QPushButton* boton(const QString& texto, const QString& objeto = {}) {
    auto* b = new QPushButton(texto);
    if (!objeto.isEmpty()) b->setObjectName(objeto);
    return b;
}

}  // namespace

// construir must create every widget before limpiar_formulario fills them and takes the baseline;
// recargar runs last, with no template id, so nothing in the list is selected.
VistaPlantillas::VistaPlantillas(QWidget* parent) : QWidget(parent) {
    construir();
    limpiar_formulario();
    recargar();
}

void VistaPlantillas::construir() {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);

    auto* encabezado = new EncabezadoVista(
        QStringLiteral("Plantillas"),
        QStringLiteral("El asunto y el cuerpo aceptan variables entre llaves dobles. Las plantillas se comparten "
                       "entre usuarios con archivos .tvpl."),
        this);
    m_nueva = encabezado->agregar_accion(boton(QStringLiteral("Nueva"), QStringLiteral("Primario")));
    m_importar = encabezado->agregar_accion(boton(QStringLiteral("Importar .tvpl"), QStringLiteral("importar")));
    m_exportar = encabezado->agregar_accion(boton(QStringLiteral("Exportar"), QStringLiteral("exportar")));
    columna->addWidget(encabezado);

    auto* panel = new QSplitter(Qt::Horizontal, this);
    panel->setChildrenCollapsible(false);
    panel->addWidget(construir_lista());
    panel->addWidget(construir_editor());
    panel->addWidget(construir_variables());
    // Only the editor column (index 1) takes extra width; setSizes gives the starting widths,
    // which the list and variable cards cap at 340 and 250.
    panel->setStretchFactor(1, 1);
    panel->setSizes({320, 660, 230});
    columna->addWidget(panel, 1);

    connect(m_nueva, &QPushButton::clicked, this, &VistaPlantillas::nueva);
    connect(m_importar, &QPushButton::clicked, this, &VistaPlantillas::importar);
    connect(m_exportar, &QPushButton::clicked, this, &VistaPlantillas::exportar);
}

QWidget* VistaPlantillas::construir_lista() {
    auto* tarjeta = new Tarjeta(QStringLiteral("Plantillas guardadas"));
    tarjeta->setMaximumWidth(340);
    m_buscar = tarjeta->agregar(new QLineEdit);
    m_buscar->setObjectName(QStringLiteral("buscar"));
    m_buscar->setPlaceholderText(QStringLiteral("Buscar..."));
    m_buscar->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_buscar->setClearButtonEnabled(true);
    m_lista = tarjeta->agregar(new QListWidget, 1);
    m_lista->setObjectName(QStringLiteral("lista"));
    // seleccionada reads only the first selected item, which single selection keeps the only one.
    m_lista->setSelectionMode(QAbstractItemView::SingleSelection);
    // Long names end in "..." with the whole name in the tooltip, never behind a sideways scroll.
    m_lista->setTextElideMode(Qt::ElideRight);
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* botones = new QHBoxLayout;
    m_duplicar = boton(QStringLiteral("Duplicar"), QStringLiteral("duplicar"));
    m_eliminar = boton(QStringLiteral("Eliminar"), QStringLiteral("Peligro"));
    botones->addWidget(m_duplicar);
    botones->addStretch(1);
    botones->addWidget(m_eliminar);
    tarjeta->agregar_layout(botones);

    // Every keystroke in the search box runs a new repository query with the text as filter.
    connect(m_buscar, &QLineEdit::textChanged, this, &VistaPlantillas::recargar);
    // A click on another item goes through seleccion_cambiada, which may ask about unsaved changes
    // and put the old selection back.
    connect(m_lista, &QListWidget::itemSelectionChanged, this, &VistaPlantillas::seleccion_cambiada);
    connect(m_duplicar, &QPushButton::clicked, this, &VistaPlantillas::duplicar);
    connect(m_eliminar, &QPushButton::clicked, this, &VistaPlantillas::eliminar);
    return tarjeta;
}

QWidget* VistaPlantillas::construir_editor() {
    auto* tarjeta = new Tarjeta;
    tarjeta->setMinimumWidth(460);

    auto* formulario = new QFormLayout;
    formulario->setSpacing(8);
    formulario->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_nombre = new QLineEdit;
    m_nombre->setObjectName(QStringLiteral("nombre"));
    m_categoria = new QLineEdit;
    m_categoria->setObjectName(QStringLiteral("categoria"));
    m_categoria->setPlaceholderText(QStringLiteral("Mensual, Anual, Avisos..."));
    m_asunto = new QLineEdit;
    m_asunto->setObjectName(QStringLiteral("asunto"));
    m_asunto->setPlaceholderText(QStringLiteral("Documentos fiscales de {{ periodo }}"));
    formulario->addRow(QStringLiteral("Nombre *"), m_nombre);
    formulario->addRow(QStringLiteral("Categoría"), m_categoria);
    formulario->addRow(QStringLiteral("Asunto *"), m_asunto);
    tarjeta->agregar_layout(formulario);

    tarjeta->agregar(new QLabel(QStringLiteral("Documentos que adjunta esta plantilla:")));
    auto* documentos = new QHBoxLayout;
    documentos->setSpacing(18);
    // One box per attachable kind, kept in m_documentos by kind; foto and guardar read the boxes
    // from there.
    for (TipoDoc tipo : TIPOS_ADJUNTABLES) {
        auto* casilla = new QCheckBox(etiqueta_corta(tipo));
        casilla->setObjectName(QStringLiteral("doc_") + texto(tipo));
        casilla->setToolTip(etiqueta(tipo));
        m_documentos[tipo] = casilla;
        documentos->addWidget(casilla);
    }
    documentos->addStretch(1);
    tarjeta->agregar_layout(documentos);

    m_firma = tarjeta->agregar(new QCheckBox(QStringLiteral("Cerrar el correo con la firma corporativa")));
    m_firma->setObjectName(QStringLiteral("incluir_firma"));
    // Checked by default, matching limpiar_formulario, so the first baseline agrees with the form.
    m_firma->setChecked(true);
    m_firma->setToolTip(
        QStringLiteral("La imagen del pie de página se configura una sola vez en Ajustes y se aplica "
                       "a todas las plantillas que tengan esta casilla marcada."));
    m_libres = tarjeta->agregar(new QCheckBox(
        QStringLiteral("Adjunta archivos que el programa no analiza (declaraciones, acuses, cedulas...)")));
    m_libres->setObjectName(QStringLiteral("adjuntos_libres"));
    m_libres->setToolTip(
        QStringLiteral("Marque esto para plantillas como las declaraciones mensuales.\n"
                       "Los archivos se eligen en cada corrida, no aquí: el paso 4 los\n"
                       "pedirá y los repartirá por RFC o alias según el nombre."));

    auto* barra = new QHBoxLayout;
    barra->setSpacing(6);
    m_negrita = boton(QStringLiteral("Negrita"), QStringLiteral("negrita"));
    m_negrita->setToolTip(QStringLiteral("Negrita (Ctrl+B)"));
    m_cursiva = boton(QStringLiteral("Cursiva"), QStringLiteral("cursiva"));
    m_cursiva->setToolTip(QStringLiteral("Cursiva (Ctrl+I)"));
    m_subrayado = boton(QStringLiteral("Subrayado"), QStringLiteral("subrayado"));
    m_subrayado->setToolTip(QStringLiteral("Subrayado (Ctrl+U)"));
    for (QPushButton* b : {m_negrita, m_cursiva, m_subrayado}) {
        // The formatted editor keeps its cursor and selection while a button is pressed.
        b->setFocusPolicy(Qt::NoFocus);
        barra->addWidget(b);
    }
    barra->addStretch(1);
    barra->addWidget(etiqueta_suave(QStringLiteral("Doble clic en una variable para insertarla")));
    tarjeta->agregar_layout(barra);

    m_pestanas = tarjeta->agregar(new QTabWidget, 1);
    m_pestanas->setObjectName(QStringLiteral("pestanas"));
    // pestana_cambiada and insertar_variable compare the current tab index with PESTANA_FORMATO,
    // PESTANA_HTML and PESTANA_VISTA_PREVIA, so the order of the addTab calls below must stay in
    // step with those constants.
    m_editor = new EditorSeguro;
    m_editor->setObjectName(QStringLiteral("editor"));
    m_editor->setAcceptRichText(true);
    m_html = new QTextEdit;
    m_html->setObjectName(QStringLiteral("html"));
    // Plain text only, so pasted markup stays visible as source instead of being rendered.
    m_html->setAcceptRichText(false);
    // The application's sheet sets the family of every widget; the source
    // view asks for its monospaced one through its own sheet.
    m_html->setStyleSheet(QStringLiteral(
        "QTextEdit { font-family: Consolas, 'DejaVu Sans Mono', 'Liberation Mono', monospace; font-size: 10pt; }"));
    m_previa = new VisorSeguro;
    m_previa->setObjectName(QStringLiteral("vista_previa"));
    m_pestanas->addTab(m_editor, QStringLiteral("Cuerpo (con formato)"));
    m_pestanas->addTab(m_html, QStringLiteral("HTML"));
    m_pestanas->addTab(m_previa, QStringLiteral("Vista previa"));

    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    m_guardar = boton(QStringLiteral("Guardar plantilla"), QStringLiteral("Primario"));
    pie->addWidget(m_guardar);
    tarjeta->agregar_layout(pie);
    m_mensaje = tarjeta->agregar(new Mensaje);

    for (auto [secuencia, accion] : {std::pair{QKeySequence::Bold, &VistaPlantillas::alternar_negrita},
                                     std::pair{QKeySequence::Italic, &VistaPlantillas::alternar_cursiva},
                                     std::pair{QKeySequence::Underline, &VistaPlantillas::alternar_subrayado}}) {
        auto* atajo = new QShortcut(QKeySequence(secuencia), m_editor);
        atajo->setContext(Qt::WidgetShortcut);
        connect(atajo, &QShortcut::activated, this, accion);
    }
    connect(m_negrita, &QPushButton::clicked, this, &VistaPlantillas::alternar_negrita);
    connect(m_cursiva, &QPushButton::clicked, this, &VistaPlantillas::alternar_cursiva);
    connect(m_subrayado, &QPushButton::clicked, this, &VistaPlantillas::alternar_subrayado);
    connect(m_pestanas, &QTabWidget::currentChanged, this, &VistaPlantillas::pestana_cambiada);
    connect(m_guardar, &QPushButton::clicked, this, &VistaPlantillas::guardar);
    // While the preview shows, it follows what is typed in the fields around it.
    auto al_cambiar = [this] {
        if (m_pestanas->currentIndex() == PESTANA_VISTA_PREVIA) refrescar_vista_previa();
    };
    connect(m_nombre, &QLineEdit::textChanged, this, al_cambiar);
    connect(m_asunto, &QLineEdit::textChanged, this, al_cambiar);
    connect(m_firma, &QCheckBox::toggled, this, al_cambiar);
    return tarjeta;
}

QWidget* VistaPlantillas::construir_variables() {
    auto* tarjeta = new Tarjeta(QStringLiteral("Variables disponibles"));
    tarjeta->setMaximumWidth(250);
    tarjeta->agregar(etiqueta_suave(QStringLiteral("Se sustituyen por los datos de cada destinatario al enviar.")));
    m_variables = tarjeta->agregar(new QListWidget, 1);
    m_variables->setObjectName(QStringLiteral("variables"));
    // The list never takes the keyboard focus, so a double click still knows
    // whether the user was writing the subject.
    m_variables->setFocusPolicy(Qt::NoFocus);
    // Each item shows "{{ nombre }}" but stores the bare name under Qt::UserRole;
    // insertar_variable wraps it again.
    for (const Variable& v : VARIABLES_ESTANDAR) {
        auto* item = new QListWidgetItem(variable(v.nombre), m_variables);
        item->setData(Qt::UserRole, v.nombre);
        item->setToolTip(v.descripcion + QStringLiteral("\nEjemplo: ") + v.ejemplo);
    }
    connect(m_variables, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { insertar_variable(item->data(Qt::UserRole).toString()); });
    return tarjeta;
}

// Null for a kind that is not in TIPOS_ADJUNTABLES, since only those got a box.
QCheckBox* VistaPlantillas::documento(TipoDoc tipo) const {
    const auto it = m_documentos.find(tipo);
    return it == m_documentos.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- list

void VistaPlantillas::recargar() {
    // The text is passed untrimmed, as typed.
    const QString filtro = m_buscar->text();
    const std::vector<Plantilla> plantillas =
        session_lectura([&](Sesion& s) { return PlantillaRepo(s).listar(filtro); });
    // Refilling is not a change of selection: the editor keeps what it shows.
    const QSignalBlocker bloqueo(m_lista);
    m_lista->clear();
    for (const Plantilla& p : plantillas) {
        auto* item = new QListWidgetItem(p.nombre, m_lista);
        item->setData(Qt::UserRole, p.id);
        QString ayuda = p.nombre;
        if (p.categoria && !p.categoria->isEmpty())
            ayuda += QStringLiteral("\nCategoría: %1\nVersión %2").arg(*p.categoria, QString::number(p.version));
        item->setToolTip(ayuda);
        // The template being edited is selected again if the filter still lists it; if it is
        // filtered out, nothing is selected, but m_plantilla_id and the editor are left as they
        // were.
        if (m_plantilla_id && *m_plantilla_id == p.id) {
            m_lista->setCurrentItem(item);
            item->setSelected(true);
        }
    }
}

// Empty when nothing is selected; otherwise the id stored under Qt::UserRole by recargar.
std::optional<qint64> VistaPlantillas::seleccionada() const {
    const QList<QListWidgetItem*> elegidas = m_lista->selectedItems();
    if (elegidas.isEmpty()) return std::nullopt;
    return elegidas.first()->data(Qt::UserRole).toLongLong();
}

// Order: name, category, subject, body, signature flag, free-attachments flag, then one "1" or "0"
// per document box in map order; two snapshots are equal only when every entry matches.
QStringList VistaPlantillas::foto() const {
    QStringList f{m_nombre->text(),
                  m_categoria->text(),
                  m_asunto->text(),
                  cuerpo_actual(),
                  QString::number(m_firma->isChecked()),
                  QString::number(m_libres->isChecked())};
    for (const auto& [tipo, casilla] : m_documentos) f << QString::number(casilla->isChecked());
    return f;
}

bool VistaPlantillas::hay_cambios() const { return foto() != m_referencia; }

// True at once when nothing differs from the baseline; otherwise the answer of the dialog is
// returned, and as in eliminar the caller goes on only on true. motivo opens the second sentence:
// "La plantilla «Mensual» tiene cambios sin guardar. Si sale de Plantillas se perderán."
bool VistaPlantillas::descartar_cambios(const QString& motivo) {
    if (!hay_cambios()) return true;
    // A blank name is shown as «nueva».
    const QString nombre = m_nombre->text().trimmed().isEmpty() ? QStringLiteral("nueva") : m_nombre->text().trimmed();
    return dialogos().preguntar(this, QStringLiteral("Cambios sin guardar"),
                                QStringLiteral("La plantilla «%1» tiene cambios sin guardar. %2 se perderán.\n\n"
                                               "¿Continuar sin guardarlos?")
                                    .arg(nombre, motivo),
                                {QStringLiteral("Descartar cambios"), QStringLiteral("Seguir editando")});
}

// After consent the form is thrown back to the stored version, or to a blank form for an unsaved
// one, so a later return shows no discarded edits; the id is reset first and mostrar_plantilla
// sets it again only if the template still loads.
bool VistaPlantillas::puede_salir() {
    if (!descartar_cambios(QStringLiteral("Si sale de Plantillas"))) return false;
    if (m_plantilla_id) {
        const qint64 id = *m_plantilla_id;
        m_plantilla_id.reset();
        mostrar_plantilla(id);
    } else {
        limpiar_formulario();
    }
    return true;
}

void VistaPlantillas::seleccion_cambiada() {
    const std::optional<qint64> id = seleccionada();
    // A cleared selection, as limpiar_formulario makes while blocked, does nothing here.
    if (!id) return;
    // Clicking the template already being edited compares equal and loads it again without asking.
    if (id != m_plantilla_id && !descartar_cambios(QStringLiteral("Si elige otra plantilla"))) {
        // Back to the template being edited, without asking again.
        const QSignalBlocker bloqueo(m_lista);
        m_lista->clearSelection();
        // Every item whose id matches the edited template is reselected; none is when
        // m_plantilla_id is empty.
        for (int i = 0; i < m_lista->count(); ++i)
            if (m_plantilla_id && m_lista->item(i)->data(Qt::UserRole).toLongLong() == *m_plantilla_id) {
                m_lista->setCurrentItem(m_lista->item(i));
                m_lista->item(i)->setSelected(true);
            }
        return;
    }
    mostrar_plantilla(*id);
}

void VistaPlantillas::mostrar_plantilla(qint64 id_) {
    const std::optional<qint64> id = id_;
    // A template that no longer exists leaves the form and m_plantilla_id untouched.
    const std::optional<Plantilla> p = session_lectura([&](Sesion& s) { return PlantillaRepo(s).por_id(*id); });
    if (!p) return;
    m_plantilla_id = p->id;
    m_nombre->setText(p->nombre);
    m_categoria->setText(p->categoria.value_or(QString()));
    m_asunto->setText(p->asunto);
    // Both body editors get the same stored HTML, so whichever tab shows, the body starts in step.
    m_editor->setHtml(p->cuerpo_html);
    m_html->setPlainText(p->cuerpo_html);
    const std::vector<TipoDoc> requeridos = p->docs_requeridos();
    // A box is checked exactly when its kind is among the template's required documents.
    for (auto& [tipo, casilla] : m_documentos)
        casilla->setChecked(std::find(requeridos.begin(), requeridos.end(), tipo) != requeridos.end());
    m_firma->setChecked(p->incluir_firma);
    m_libres->setChecked(p->adjuntos_libres);
    m_mensaje->ocultar();
    if (m_pestanas->currentIndex() == PESTANA_VISTA_PREVIA) refrescar_vista_previa();
    // Taken after every field is set, so the loaded template is the baseline.
    tomar_referencia();
}

// ---------------------------------------------------------------- body

QString VistaPlantillas::cuerpo_actual() const {
    // m_fuente decides which editor holds the body; the formatted editor returns its whole
    // document through toHtml, not the text that was loaded into it.
    return m_fuente == FuenteCuerpo::Html ? m_html->toPlainText() : m_editor->toHtml();
}

void VistaPlantillas::pestana_cambiada(int indice) {
    // Moving the body between its two editors is no edit of the user's.
    const bool sin_cambios = !hay_cambios();
    // The destructor runs on every exit of this method, the preview branch included: the baseline
    // is retaken only when the form had no changes before the switch, so re-serialising the body
    // does not appear as an edit, and pending edits still count.
    struct Retomar {
        VistaPlantillas* v;
        bool si;
        ~Retomar() {
            if (si) v->tomar_referencia();
        }
    } retomar{this, sin_cambios};
    if (indice == PESTANA_HTML) {
        // Copied only when the formatted editor held the body; going HTML, preview, HTML keeps the
        // raw source as typed.
        if (m_fuente == FuenteCuerpo::Formato) m_html->setPlainText(m_editor->toHtml());
        m_fuente = FuenteCuerpo::Html;
    } else if (indice == PESTANA_FORMATO) {
        // An emptied HTML source is not pushed into the formatted editor, which keeps its earlier
        // content and becomes the source.
        if (m_fuente == FuenteCuerpo::Html && !m_html->toPlainText().trimmed().isEmpty())
            m_editor->setHtml(m_html->toPlainText());
        m_fuente = FuenteCuerpo::Formato;
    } else if (indice == PESTANA_VISTA_PREVIA) {
        // The preview tab leaves m_fuente alone, so cuerpo_actual reads whichever editor was used
        // last.
        refrescar_vista_previa();
    }
}

// The target follows what the user was doing: the HTML tab gets it in the source; a focused
// subject gets it there, which works because the variables list never takes focus; otherwise the
// formatted tab is shown and it goes at the editor cursor.
void VistaPlantillas::insertar_variable(const QString& nombre) {
    const QString texto = variable(nombre);
    if (m_pestanas->currentIndex() == PESTANA_HTML) {
        m_html->insertPlainText(texto);
        m_html->setFocus();
    } else if (m_asunto->hasFocus()) {
        m_asunto->insert(texto);
    } else {
        // Changing tabs fires pestana_cambiada first, so an HTML body is copied into the editor
        // before the insertion.
        m_pestanas->setCurrentIndex(PESTANA_FORMATO);
        m_editor->insertPlainText(texto);
        m_editor->setFocus();
    }
}

void VistaPlantillas::alternar_negrita() {
    QTextCharFormat f;
    // Any weight above Normal counts as bold: a Bold or DemiBold cursor becomes Normal, a Normal
    // one Bold.
    f.setFontWeight(m_editor->currentCharFormat().fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    // Merged into the selection, or into what is typed next when nothing is selected.
    m_editor->mergeCurrentCharFormat(f);
}

void VistaPlantillas::alternar_cursiva() {
    QTextCharFormat f;
    f.setFontItalic(!m_editor->currentCharFormat().fontItalic());
    m_editor->mergeCurrentCharFormat(f);
}

void VistaPlantillas::alternar_subrayado() {
    QTextCharFormat f;
    f.setFontUnderline(!m_editor->currentCharFormat().fontUnderline());
    m_editor->mergeCurrentCharFormat(f);
}

void VistaPlantillas::refrescar_vista_previa() {
    const QString nombre = m_nombre->text().trimmed();
    // A throwaway template with only name, subject and body; nothing here is stored.
    Plantilla temporal;
    temporal.nombre = nombre.isEmpty() ? QStringLiteral("(sin nombre)") : nombre;
    temporal.asunto = m_asunto->text();
    temporal.cuerpo_html = cuerpo_actual();
    try {
        // The service fills the variables with example data and returns the rendered subject and
        // body.
        auto [asunto, cuerpo] = TemplateService().vista_previa_ejemplo(temporal);
        // The signature follows the box; the notice from AvisoService is appended in every case.
        if (m_firma->isChecked()) cuerpo += html_para_vista_previa(FirmaService().cargar());
        cuerpo += html(AvisoService().cargar());
        // The subject of a mail is plain text: shown as the recipient will read it.
        m_previa->setHtml(QStringLiteral("<p><b>Asunto:</b> ") + asunto.toHtmlEscaped() + QStringLiteral("</p><hr>") +
                          cuerpo);
        m_mensaje->ocultar();
    } catch (const ErrorTessivo& e) {
        // A syntax error, and also what the engine refuses while rendering (an
        // undefined name misused, the sandbox): the template is being written,
        // so the fault is shown where the user looks, not as an unexpected error.
        m_previa->setHtml(QStringLiteral("<p style=\"color:%1\">%2</p>")
                              .arg(tema::texto_de(branding::CORAL).name(), e.mensaje().toHtmlEscaped()));
        // The same message shows under the editor; a successful render hides it again.
        m_mensaje->mostrar(e.mensaje(), TipoMensaje::ERROR);
    }
}

// ---------------------------------------------------------------- actions

void VistaPlantillas::limpiar_formulario() {
    // Cleared first so recargar and later saves treat the form as a new template.
    m_plantilla_id.reset();
    {
        // Blocked only for these two calls, so clearing the selection does not reach
        // seleccion_cambiada.
        const QSignalBlocker bloqueo(m_lista);
        m_lista->clearSelection();
        m_lista->setCurrentItem(nullptr);
    }
    m_nombre->clear();
    m_categoria->clear();
    m_asunto->setText(ASUNTO_NUEVA);
    m_editor->setHtml(CUERPO_NUEVA);
    m_html->setPlainText(CUERPO_NUEVA);
    // All boxes unchecked and signature on, the same state the constructor leaves.
    for (auto& [tipo, casilla] : m_documentos) casilla->setChecked(false);
    m_firma->setChecked(true);
    m_libres->setChecked(false);
    if (m_pestanas->currentIndex() == PESTANA_VISTA_PREVIA) refrescar_vista_previa();
    tomar_referencia();
}

void VistaPlantillas::nueva() {
    if (!descartar_cambios(QStringLiteral("Si empieza una nueva"))) return;
    limpiar_formulario();
    m_mensaje->mostrar(QStringLiteral("Plantilla nueva sin guardar."), TipoMensaje::INFO);
}

void VistaPlantillas::guardar() {
    // Both are checked after trimming, so a subject of only spaces is refused; the trimmed values
    // are what gets stored.
    const QString nombre = m_nombre->text().trimmed();
    const QString asunto = m_asunto->text().trimmed();
    if (nombre.isEmpty()) {
        m_mensaje->mostrar(QStringLiteral("La plantilla necesita un nombre."), TipoMensaje::ERROR);
        return;
    }
    if (asunto.isEmpty()) {
        m_mensaje->mostrar(QStringLiteral("El asunto no puede quedar vacío."), TipoMensaje::ERROR);
        return;
    }
    const QString categoria = m_categoria->text().trimmed();
    const QString cuerpo = cuerpo_actual();
    std::vector<TipoDoc> tipos;
    // Kinds are collected in TIPOS_ADJUNTABLES order; at() finds each box because construir_editor
    // made one per kind.
    for (TipoDoc tipo : TIPOS_ADJUNTABLES)
        if (m_documentos.at(tipo)->isChecked()) tipos.push_back(tipo);
    // The values are read before the transaction so the lambda touches no widget.
    const std::optional<qint64> id = m_plantilla_id;
    const bool firma = m_firma->isChecked();
    const bool libres = m_libres->isChecked();

    std::optional<Plantilla> guardada;
    try {
        guardada = session_scope([&](Sesion& s) -> std::optional<Plantilla> {
            PlantillaRepo repo(s);
            const std::optional<Plantilla> homonima = repo.por_nombre(nombre);
            // A name held by a different template stops the save with no write: editing id 7 while
            // id 3 is called "Mensual" and typing "Mensual" gives nullopt; keeping a template's
            // own name passes.
            if (homonima && (!id || homonima->id != *id)) return std::nullopt;
            Plantilla p;
            // Starting from the stored row keeps the fields this form does not edit; if the row is
            // gone, an empty Plantilla is filled and stored as a new one.
            if (id) p = repo.por_id(*id).value_or(Plantilla{});
            p.nombre = nombre;
            p.categoria = categoria.isEmpty() ? std::nullopt : std::optional<QString>(categoria);
            p.asunto = asunto;
            p.cuerpo_html = cuerpo;
            p.fijar_docs_requeridos(tipos);
            p.incluir_firma = firma;
            p.adjuntos_libres = libres;
            // The service may refuse the template by throwing ErrorPlantilla, caught below with
            // its own message and no prefix.
            p = TemplateService().preparar_para_guardar(std::move(p));
            repo.guardar(p);
            return p;
        });
    } catch (const ErrorPlantilla& e) {
        m_mensaje->mostrar(e.mensaje(), TipoMensaje::ERROR);
        return;
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo guardar: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    if (!guardada) {
        m_mensaje->mostrar(QStringLiteral("Ya existe otra plantilla llamada «%1».").arg(nombre), TipoMensaje::ERROR);
        return;
    }
    // A new template gets its id here, so recargar selects it and the next save updates it instead
    // of creating another.
    m_plantilla_id = guardada->id;
    recargar();
    tomar_referencia();
    // The detected variables are listed in the success message, or «ninguna».
    const QStringList usadas = guardada->variables_detectadas();
    m_mensaje->mostrar(QStringLiteral("Plantilla guardada. Variables usadas: ") +
                           (usadas.isEmpty() ? QStringLiteral("ninguna") : usadas.join(QStringLiteral(", "))),
                       TipoMensaje::EXITO);
}

void VistaPlantillas::duplicar() {
    const std::optional<qint64> id = seleccionada();
    // With nothing selected the transaction never runs; no selection and a template deleted
    // meanwhile both end in the same warning.
    const bool hecho = id && session_scope([&](Sesion& s) {
                           PlantillaRepo repo(s);
                           const std::optional<Plantilla> original = repo.por_id(*id);
                           if (!original) return false;
                           Plantilla copia;
                           // The copy takes a free name from the repository and no id, so
                           // repo.guardar stores it as a new row; the document kinds travel as
                           // their stored JSON.
                           copia.nombre = repo.nombre_disponible(original->nombre);
                           copia.categoria = original->categoria;
                           copia.asunto = original->asunto;
                           copia.cuerpo_html = original->cuerpo_html;
                           copia.docs_requeridos_json = original->docs_requeridos_json;
                           copia.incluir_firma = original->incluir_firma;
                           copia.adjuntos_libres = original->adjuntos_libres;
                           repo.guardar(copia);
                           return true;
                       });
    if (!hecho) {
        m_mensaje->mostrar(QStringLiteral("Seleccione una plantilla para duplicarla."), TipoMensaje::AVISO);
        return;
    }
    // The form stays on the template it showed; the copy only appears in the list.
    recargar();
    m_mensaje->mostrar(QStringLiteral("Plantilla duplicada."), TipoMensaje::EXITO);
}

void VistaPlantillas::eliminar() {
    const std::optional<qint64> id = seleccionada();
    if (!id) {
        m_mensaje->mostrar(QStringLiteral("Seleccione una plantilla."), TipoMensaje::AVISO);
        return;
    }
    // The confirmation names the template by its list text, which recargar set from p.nombre.
    const QString nombre = m_lista->selectedItems().first()->text();
    if (!dialogos().preguntar(this, QStringLiteral("Eliminar plantilla"),
                              QStringLiteral("Se eliminará «%1». ¿Continuar?").arg(nombre),
                              {QStringLiteral("Eliminar plantilla"), QStringLiteral("Cancelar")}))
        return;
    session_scope([&](Sesion& s) { PlantillaRepo(s).eliminar(*id); });
    // Cleared before recargar so the deleted id is not looked for when the list is rebuilt.
    limpiar_formulario();
    recargar();
    m_mensaje->mostrar(QStringLiteral("Plantilla eliminada."), TipoMensaje::EXITO);
}

// ---------------------------------------------------------------- packages

void VistaPlantillas::empezar_trabajo(const QString& aviso) {
    // m_ocupada makes exportar and importar return at once while a package job runs, besides the
    // disabled buttons.
    m_ocupada = true;
    m_importar->setEnabled(false);
    m_exportar->setEnabled(false);
    m_mensaje->mostrar(aviso, TipoMensaje::INFO);
}

void VistaPlantillas::terminar_trabajo() {
    m_ocupada = false;
    m_importar->setEnabled(true);
    m_exportar->setEnabled(true);
    // Every finish of a package job reaches here: success, failure, or a cancelled conflict
    // dialog.
    Q_EMIT trabajo_terminado();
}

void VistaPlantillas::exportar() {
    if (m_ocupada) return;
    // All templates, ignoring the search filter.
    const std::vector<Plantilla> todas = session_lectura([](Sesion& s) { return PlantillaRepo(s).listar(); });
    if (todas.empty()) {
        m_mensaje->mostrar(QStringLiteral("No hay plantillas que exportar."), TipoMensaje::AVISO);
        return;
    }
    std::optional<Plantilla> sola;
    // Only a saved template in the form offers the single export; a new unsaved form exports
    // everything without asking.
    if (m_plantilla_id) {
        for (const Plantilla& p : todas)
            if (p.id == *m_plantilla_id) sola = p;
    }
    if (sola) {
        const int r = dialogos().elegir(this, QStringLiteral("Exportar plantillas"),
                                        QStringLiteral("¿Exportar solo la plantilla seleccionada?\n\n"
                                                       "Si responde «No», se exportarán todas."),
                                        {QStringLiteral("Sí"), QStringLiteral("No"), QStringLiteral("Cancelar")}, 0);
        // "Sí" is 0 and "No" is 1; any other result, Cancelar or a closed dialog, stops the
        // export.
        if (r != 0 && r != 1) return;
        if (r == 1) sola.reset();
    }
    // A template "Mensual: IVA" proposes "Mensual_ IVA" followed by the package extension, in the
    // exports folder.
    const QString propuesta = (sola ? nombre_de_archivo(sola->nombre) : QStringLiteral("plantillas")) +
                              QString::fromLatin1(paquete_plantillas::EXTENSION);
    const QString destino = dialogos().guardar_archivo(this, QStringLiteral("Exportar plantillas"),
                                                       QDir(exports_dir()).filePath(propuesta), FILTRO_PAQUETE);
    if (destino.isEmpty()) return;

    std::vector<Plantilla> elegidas = sola ? std::vector<Plantilla>{*sola} : todas;
    // Counted before elegidas is moved into the worker.
    const int cuantas = int(elegidas.size());
    empezar_trabajo(QStringLiteral("Exportando plantillas..."));
    // The worker only writes the file; both callbacks run terminar_trabajo, the success one after
    // naming the file that was written.
    en_segundo_plano<QString>(
        this, [elegidas = std::move(elegidas), destino] { return paquete_plantillas::exportar(elegidas, destino); },
        [this, cuantas](QString ruta) {
            m_mensaje->mostrar(
                QStringLiteral("%1 plantilla(s) exportadas a %2.").arg(cuantas).arg(QFileInfo(ruta).fileName()),
                TipoMensaje::EXITO);
            terminar_trabajo();
        },
        [this](const QString& error) {
            m_mensaje->mostrar(QStringLiteral("No se pudo exportar: ") + error, TipoMensaje::ERROR);
            terminar_trabajo();
        });
}

void VistaPlantillas::importar() {
    if (m_ocupada) return;
    const QString origen =
        dialogos().abrir_archivo(this, QStringLiteral("Importar plantillas"), exports_dir(), FILTRO_PAQUETE);
    if (origen.isEmpty()) return;
    // A package may carry large images: it is read in its own thread.
    empezar_trabajo(QStringLiteral("Leyendo el paquete..."));
    // The success callback does not end the job: aplicar_importadas keeps it open and calls
    // terminar_trabajo itself.
    en_segundo_plano<std::vector<PlantillaImportada>>(
        this, [origen] { return paquete_plantillas::leer(origen); },
        [this](std::vector<PlantillaImportada> importadas) { aplicar_importadas(std::move(importadas)); },
        [this](const QString& error) {
            m_mensaje->mostrar(error, TipoMensaje::ERROR);
            terminar_trabajo();
        });
}

void VistaPlantillas::aplicar_importadas(std::vector<PlantillaImportada> importadas) {
    QStringList repetidas;
    // One read session checks every imported name; a name repeated inside the package is listed
    // once.
    session_lectura([&](Sesion& s) {
        PlantillaRepo repo(s);
        for (const PlantillaImportada& p : importadas)
            if (!repetidas.contains(p.nombre) && repo.por_nombre(p.nombre)) repetidas << p.nombre;
    });
    std::map<QString, QString> decisiones;
    if (!repetidas.isEmpty()) {
        // Modal; cancelling it imports nothing and ends the job.
        DialogoConflictos dialogo(repetidas, this);
        if (dialogo.exec() != QDialog::Accepted) {
            m_mensaje->ocultar();
            terminar_trabajo();
            return;
        }
        // Maps each repeated name to "duplicar", "reemplazar" or "cancelar"; left empty when no
        // name clashes.
        decisiones = dialogo.decisiones();
    }
    m_mensaje->mostrar(QStringLiteral("Importando plantillas..."), TipoMensaje::INFO);
    // m_ocupada is still true from importar, so the whole read-decide-apply sequence runs as one
    // job.
    en_segundo_plano<paquete_plantillas::ResultadoAplicar>(
        this,
        [importadas = std::move(importadas), decisiones] {
            return paquete_plantillas::aplicar(importadas, decisiones);
        },
        [this](const paquete_plantillas::ResultadoAplicar& r) {
            // The list is refreshed before the report; the template in the form is not reloaded.
            recargar();
            QString texto = QStringLiteral("Importación terminada: %1 nueva(s), %2 reemplazada(s).")
                                .arg(QString::number(r.creadas), QString::number(r.reemplazadas));
            // A template stored although it does not validate is named, so it gets fixed before a batch.
            if (!r.avisos.isEmpty()) texto += QLatin1Char(' ') + r.avisos.join(QLatin1Char(' '));
            // Any warning turns the message from success into a notice.
            m_mensaje->mostrar(texto, r.avisos.isEmpty() ? TipoMensaje::EXITO : TipoMensaje::AVISO);
            terminar_trabajo();
        },
        [this](const QString& error) {
            m_mensaje->mostrar(QStringLiteral("Falló la importación: ") + error, TipoMensaje::ERROR);
            terminar_trabajo();
        });
}

// ---------------------------------------------------------------- DialogoConflictos

DialogoConflictos::DialogoConflictos(const QStringList& nombres, QWidget* parent) : QDialog(parent) {
    // One row per repeated name, each defaulting to its first choice, "duplicar".
    setWindowTitle(QStringLiteral("Plantillas repetidas"));
    setMinimumWidth(460);
    auto* columna = new QVBoxLayout(this);
    auto* pista = new QLabel(QStringLiteral("Ya existen plantillas con estos nombres. Elija que hacer con cada una."));
    pista->setWordWrap(true);
    columna->addWidget(pista);
    auto* filas = new QFormLayout;
    for (const QString& nombre : nombres) {
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("Duplicar (guardar con otro nombre)"), QStringLiteral("duplicar"));
        combo->addItem(QStringLiteral("Reemplazar la existente"), QStringLiteral("reemplazar"));
        combo->addItem(QStringLiteral("No importar esta"), QStringLiteral("cancelar"));
        auto* etiqueta = new QLabel(nombre);
        etiqueta->setWordWrap(true);
        filas->addRow(etiqueta, combo);
        // Keyed by name, so a name given twice would share one combo; aplicar_importadas passes
        // each name only once.
        m_elecciones[nombre] = combo;
    }
    columna->addLayout(filas);
    auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
    columna->addWidget(botones);
}

std::map<QString, QString> DialogoConflictos::decisiones() const {
    std::map<QString, QString> r;
    // The stored data value of the choice is returned, not the visible text.
    for (const auto& [nombre, combo] : m_elecciones) r[nombre] = combo->currentData().toString();
    return r;
}

// Null for a name that got no row.
QComboBox* DialogoConflictos::eleccion(const QString& nombre) const {
    const auto it = m_elecciones.find(nombre);
    return it == m_elecciones.end() ? nullptr : it->second;
}

}  // namespace tessivo::ui
