/*
 * Builds the home screen as one scrollable column: a cover, a status strip, a card for repeating
 * the remembered send, four counters, shortcut cards, the feature list and the recent batches.
 * recargar reads the counts, statistics, recent batches and the first interrupted batch inside a
 * single session_lectura call, then paints the counters, the repeat card, the strip and the recent
 * list from that one snapshot. The strip shows either the interrupted-batch warning or the setup
 * status. Its button and every shortcut card emit ir_a with a key string, and the repeat button
 * emits repetir_solicitado. The constructor calls recargar once, so later refreshes need another
 * explicit call.
 */
#include "app/ui/vista_inicio.h"
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/core/envio.h"
#include "app/core/settings.h"
#include "app/core/ultimo_envio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/widgets.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace tessivo::ui {

namespace {

// The branding colour constants are plain ASCII hex strings, so Latin-1 decoding is enough for
// them.
QString hex(const char* color) { return QString::fromLatin1(color); }

// One entry of the feature list: an accent colour for the bullet, a title and a body, both written
// in UTF-8 and decoded with u.
struct Funcion {
    const char* color;
    const char* titulo;
    const char* texto;
};

// construir_funciones renders these in this order, one bullet title and one indented paragraph
// each, so adding an entry adds a row without any other change.
const Funcion FUNCIONES[] = {
    {branding::VINO, "Lee los PDF fiscales y los entiende",
     "Constancia de Situación Fiscal, opinión 32-D del SAT, opinión del IMSS y constancia del INFONAVIT. De cada uno "
     "extrae RFC, razón social, fecha de emisión, folio y sentido."},
    {branding::VINO, "Guarda todo en la bóveda, ordenado solo",
     "Una carpeta por RFC y, dentro, una por mes. Al importar, cada PDF se renombra según lo que trae dentro, no según "
     "cómo venía llamado. Lo que no es una constancia ni una opinión se descarta."},
    {branding::TURQUESA, "Empareja cada documento con su cliente por RFC",
     "Apunte a una carpeta con todos los PDF revueltos. Si hay varios del mismo tipo para un RFC, propone el más "
     "reciente y lo avisa. Cada archivo se lee una sola vez: queda en caché por contenido."},
    {branding::AMBAR, "Valida la vigencia antes de enviar",
     "Semáforo por documento y por destinatario. Cuando el PDF declara su propio vencimiento (IMSS vence el mismo día, "
     "INFONAVIT a los 30) esa fecha manda sobre la regla configurada."},
    {branding::CORAL, "Personaliza el correo con plantillas",
     "Asunto y cuerpo con variables que se sustituyen por los datos de cada cliente y de sus documentos. Las "
     "plantillas se comparten entre usuarios en archivos .tvpl."},
    {branding::VINO, "Mantiene el catálogo de clientes",
     "Alta manual o importación desde Excel/CSV con mapeo de columnas. También acepta una lista suelta pegada, solo "
     "para esa corrida."},
    {branding::TURQUESA, "Envía por lotes sin bloquear el programa",
     "Pausa configurable entre correos, reintentos con espera creciente y un botón de cancelar que deja bien "
     "registrado lo que ya salió."},
    {branding::AMBAR, "Guarda el historial y permite reintentar",
     "Detalle por destinatario con los adjuntos que se usaron. Reenvío de solo los fallidos, exportación a Excel y "
     "acuse en PDF."},
};

// One shortcut card. clave is the string that ir_a carries when the card is clicked.
struct Acceso {
    const char* titulo;
    const char* texto;
    const char* clave;
};

// These are laid out two per row in array order, so the fifth entry (i = 4) lands alone at row 4/2
// = 2, column 4%2 = 0.
const Acceso ACCESOS[] = {
    {"Nuevo envío", "El asistente de siete pasos: plantilla, destinatarios, documentos, validación y envío.",
     "asistente"},
    {"Bóveda de documentos", "Archivar las constancias y opiniones por RFC y por mes, automáticamente.", "boveda"},
    {"Clientes", "Dar de alta, editar e importar el catálogo.", "clientes"},
    {"Plantillas", "Redactar el correo e insertar variables.", "plantillas"},
    {"Historial", "Ver lo enviado, reenviar fallidos y exportar.", "historial"},
};

// The texts carry accented letters, so they must be decoded as UTF-8. Latin-1 would garble them;
// QStringLiteral is used only for plain ASCII text.
QString u(const char* texto) { return QString::fromUtf8(texto); }

// One line of the recent batches, read in the same unit of work as the counters.
struct LoteReciente {
    QDateTime inicio;
    QString plantilla;
    int exitosos = 0;
    int fallidos = 0;
    // Messages planned for the batch, which sin_enviar compares against the outcomes.
    int total = 0;
    // Cut short when the program stopped: messages planned and never sent.
    int sin_enviar = 0;
};

// Planned messages of a batch that have no outcome, when the program
// stopped in the middle of it (0 for a batch closed or being sent now).
int sin_enviar(const Envio& e) {
    // A batch that has finished, or one that is being sent right now, returns 0 so it is never
    // shown as interrupted.
    if (e.terminado_en || lote_en_curso(e.id)) return 0;
    // For example, total 10 with 6 sent, 1 failed and 1 skipped gives 2 unsent. std::max keeps the
    // result at 0 if the recorded outcomes add up to more than the total.
    return std::max(0, e.total - e.exitosos - e.fallidos - e.omitidos);
}

// The caller's style is used as given, with a transparent background appended so the label does
// not paint over the card. The passed style must end with a semicolon for the appended declaration
// to parse.
QLabel* etiqueta_estilo(const QString& texto, const QString& estilo) {
    auto* l = new QLabel(texto);
    l->setStyleSheet(estilo + QStringLiteral(" background: transparent;"));
    return l;
}

// Text colour of each strip kind, as the style sheet gives it to a strip.
QString color_de_franja(TipoMensaje tipo) {
    // INFO breaks out of the switch to the return below. Any value not listed here also gets that
    // teal colour.
    switch (tipo) {
    case TipoMensaje::AVISO: return QStringLiteral("#6B5200");
    case TipoMensaje::ERROR: return QStringLiteral("#8A1F2E");
    case TipoMensaje::EXITO: return QStringLiteral("#145C36");
    case TipoMensaje::INFO: break;
    }
    return QStringLiteral("#0A5B5D");
}

// takeAt(0) runs until the layout is empty. Each item's widget is deleted before the item itself,
// and for items that hold no widget the first delete acts on a null pointer and does nothing.
void vaciar(QLayout* capa) {
    while (QLayoutItem* item = capa->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

}  // namespace

// ---------------------------------------------------------------- TarjetaAccion

TarjetaAccion::TarjetaAccion(const QString& titulo, const QString& texto, const QString& clave, QWidget* parent)
    : QFrame(parent), m_clave(clave) {
    // Style sheet rules select the card by this object name, and construir_repetir reuses the name
    // so its card looks the same.
    setObjectName(QStringLiteral("TarjetaAccion"));
    setCursor(Qt::PointingHandCursor);
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(16, 14, 16, 14);
    columna->setSpacing(5);
    auto* t = new QLabel(titulo, this);
    t->setObjectName(QStringLiteral("TituloAccion"));
    auto* d = new EtiquetaFluida(texto, this);
    d->setObjectName(QStringLiteral("DetalleAccion"));
    columna->addWidget(t);
    columna->addWidget(d);
    columna->addStretch(1);
}

void TarjetaAccion::mouseReleaseEvent(QMouseEvent* evento) {
    // The key is emitted only for a left-button release inside the card, so pressing and dragging
    // off the card cancels the click. The base handler still runs in every case.
    if (evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint())) Q_EMIT pulsada(m_clave);
    QFrame::mouseReleaseEvent(evento);
}

// ---------------------------------------------------------------- VistaInicio

VistaInicio::VistaInicio(QWidget* parent) : QWidget(parent) {
    // Zero outer margins let the scroll area fill the whole view. The page margins are set on the
    // inner column instead.
    auto* exterior = new QVBoxLayout(this);
    exterior->setContentsMargins(0, 0, 0, 0);
    auto* desplazable = new QScrollArea(this);
    desplazable->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the content track the viewport width, so the fluid labels wrap instead
    // of scrolling sideways.
    desplazable->setWidgetResizable(true);
    exterior->addWidget(desplazable);

    auto* contenido = ajustar_alto_al_texto(new QWidget);
    auto* columna = new QVBoxLayout(contenido);
    columna->setContentsMargins(24, 22, 24, 22);
    columna->setSpacing(14);
    columna->addWidget(construir_portada());
    columna->addWidget(construir_banda());
    // The order of these calls is the top-to-bottom order of the page. The strip and the repeat
    // card sit above the counters.
    columna->addWidget(construir_repetir());

    auto* contadores = new QHBoxLayout;
    contadores->setSpacing(12);
    m_clientes = new Metrica(u("Clientes en el catálogo"), QStringLiteral("0"), QColor(hex(branding::VINO)));
    m_plantillas = new Metrica(QStringLiteral("Plantillas"), QStringLiteral("0"), QColor(hex(branding::TURQUESA)));
    m_lotes = new Metrica(QStringLiteral("Lotes enviados"), QStringLiteral("0"), QColor(hex(branding::AMBAR)));
    m_entregados = new Metrica(QStringLiteral("Correos entregados"), QStringLiteral("0"), QColor(hex(branding::VERDE)));
    // Each counter starts at "0" and gets its real value from recargar. The stretch keeps the
    // counters packed to the left.
    for (Metrica* m : {m_clientes, m_plantillas, m_lotes, m_entregados}) contadores->addWidget(m);
    contadores->addStretch(1);
    columna->addLayout(contadores);

    columna->addWidget(construir_accesos());
    columna->addWidget(construir_funciones());
    columna->addWidget(construir_recientes());
    columna->addStretch(1);
    desplazable->setWidget(contenido);

    // This first call fills the counters, the strip and the recent list. Without it they would
    // stay at their initial placeholder state.
    recargar();
}

QWidget* VistaInicio::construir_portada() {
    auto* portada = new QFrame;
    portada->setObjectName(QStringLiteral("Portada"));
    auto* fila = new QHBoxLayout(portada);
    fila->setContentsMargins(26, 22, 26, 22);
    fila->setSpacing(20);

    auto* textos = new QVBoxLayout;
    textos->setSpacing(6);
    auto* titulo = new QLabel(u("Envío Tessivo"));
    titulo->setObjectName(QStringLiteral("TituloPortada"));
    auto* lema =
        new EtiquetaFluida(u("Manda a cada cliente sus constancias y opiniones de cumplimiento, con la "
                             "plantilla de siempre y sin equivocarse de destinatario."));
    lema->setObjectName(QStringLiteral("LemaPortada"));
    // The footer joins the build's VERSION and ORG_NAME, decoded as UTF-8, with a middle dot
    // between them.
    auto* pie = new QLabel(u("Versión ") + QString::fromUtf8(VERSION) + u("  ·  ") + QString::fromUtf8(ORG_NAME));
    pie->setObjectName(QStringLiteral("PiePortada"));
    textos->addWidget(titulo);
    textos->addWidget(lema);
    textos->addWidget(pie);
    fila->addLayout(textos, 1);

    const QDir iconos(QDir(resources_dir()).filePath(QStringLiteral("iconos")));
    // The wide logo is tried first. The break keeps the first image that loads, and if neither
    // loads no chip is added.
    for (const QString& nombre : {QStringLiteral("logo_horizontal.png"), QStringLiteral("icono.png")}) {
        const QPixmap logo(iconos.filePath(nombre));
        if (logo.isNull()) continue;
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("ChipLogoOrlesa"));
        auto* capa = new QHBoxLayout(chip);
        capa->setContentsMargins(14, 10, 14, 10);
        auto* imagen = new QLabel;
        imagen->setStyleSheet(QStringLiteral("background: transparent;"));
        // Scaling to a 44 px height keeps the aspect ratio, so both logo shapes fit the same
        // header height.
        imagen->setPixmap(logo.scaledToHeight(44, Qt::SmoothTransformation));
        capa->addWidget(imagen);
        fila->addWidget(chip, 0, Qt::AlignTop | Qt::AlignRight);
        break;
    }
    return portada;
}

QWidget* VistaInicio::construir_banda() {
    m_banda = new QFrame;
    // The strip's object name is the name of its message kind, which the style sheet uses to
    // colour it. pintar_banda replaces the name every time it paints.
    m_banda->setObjectName(ui::texto(TipoMensaje::INFO));
    auto* fila = new QHBoxLayout(m_banda);
    fila->setContentsMargins(14, 10, 14, 10);
    fila->setSpacing(12);
    m_texto_banda = new EtiquetaFluida;
    m_texto_banda->setObjectName(QStringLiteral("textoBanda"));
    m_boton_banda = new QPushButton;
    m_boton_banda->setObjectName(QStringLiteral("botonBanda"));
    m_boton_banda->setCursor(Qt::PointingHandCursor);
    fila->addWidget(m_texto_banda, 1);
    fila->addWidget(m_boton_banda, 0, Qt::AlignVCenter);
    return m_banda;
}

QWidget* VistaInicio::construir_repetir() {
    // The repeat card shares the shortcut cards' object name for styling but gets its own
    // accessible name.
    m_tarjeta_repetir = new QFrame;
    m_tarjeta_repetir->setObjectName(QStringLiteral("TarjetaAccion"));
    m_tarjeta_repetir->setAccessibleName(QStringLiteral("tarjetaRepetir"));
    auto* fila = new QHBoxLayout(m_tarjeta_repetir);
    fila->setContentsMargins(16, 12, 16, 12);
    fila->setSpacing(14);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(4);
    auto* titulo = new QLabel(u("El envío de cada mes"));
    titulo->setObjectName(QStringLiteral("TituloAccion"));
    m_texto_repetir = new EtiquetaFluida;
    m_texto_repetir->setObjectName(QStringLiteral("DetalleAccion"));
    textos->addWidget(titulo);
    textos->addWidget(m_texto_repetir);
    fila->addLayout(textos, 1);
    m_boton_repetir = new QPushButton;
    m_boton_repetir->setObjectName(QStringLiteral("Primario"));
    m_boton_repetir->setAccessibleName(QStringLiteral("repetirEnvio"));
    m_boton_repetir->setCursor(Qt::PointingHandCursor);
    fila->addWidget(m_boton_repetir, 0, Qt::AlignVCenter);
    connect(m_boton_repetir, &QPushButton::clicked, this, &VistaInicio::repetir_solicitado);
    // The card stays hidden until pintar_repetir finds a remembered send.
    m_tarjeta_repetir->hide();
    return m_tarjeta_repetir;
}

void VistaInicio::pintar_repetir() {
    // With nothing remembered the card is hidden and its texts are left as they were.
    const std::optional<EleccionEnvio> e = envio_recordado();
    m_tarjeta_repetir->setVisible(e.has_value());
    if (!e) return;
    m_boton_repetir->setText(e->periodo.isEmpty() ? u("Repetir el último envío")
                                                  : u("Repetir el envío de %1").arg(e->periodo));
    QStringList partes;
    if (!e->plantilla_nombre.isEmpty()) partes << u("la plantilla «%1»").arg(e->plantilla_nombre);
    if (!e->rfcs.isEmpty()) partes << u("los mismos %1 destinatario(s)").arg(e->rfcs.size());
    // Parts are joined with " y ". With a template named «Mensual» and 12 RFCs the text begins
    // "Abre el asistente con la plantilla «Mensual» y los mismos 12 destinatario(s)". With neither
    // part it falls back to "lo del último envío".
    QString texto = u("Abre el asistente con ") + (partes.isEmpty() ? u("lo del último envío") : partes.join(u(" y ")));
    // The vault source takes precedence over folders. When neither the vault nor any folder is
    // set, no source clause is added.
    texto += e->boveda ? u(", toma de la bóveda los documentos de este mes")
                       : (e->carpetas.isEmpty() ? QString() : u(", lee la misma carpeta de documentos"));
    texto += u(" y se detiene en la validación: nada sale sin que usted lo revise y lo confirme.");
    m_texto_repetir->setText(texto);
}

QWidget* VistaInicio::construir_accesos() {
    auto* tarjeta = new Tarjeta(u("Por dónde empezar"));
    auto* rejilla = new QGridLayout;
    rejilla->setSpacing(11);
    rejilla->setColumnStretch(0, 1);
    rejilla->setColumnStretch(1, 1);
    int i = 0;
    // Row is i/2 and column is i%2. Two equal column stretches keep both columns the same width.
    for (const Acceso& a : ACCESOS) {
        auto* t = new TarjetaAccion(u(a.titulo), u(a.texto), QString::fromLatin1(a.clave));
        // The card's key goes straight to ir_a, so what the view can open depends on the clave
        // strings in ACCESOS.
        connect(t, &TarjetaAccion::pulsada, this, &VistaInicio::ir_a);
        rejilla->addWidget(t, i / 2, i % 2);
        ++i;
    }
    tarjeta->agregar_layout(rejilla);
    return tarjeta;
}

QWidget* VistaInicio::construir_funciones() {
    auto* tarjeta = ajustar_alto_al_texto(new Tarjeta(u("Qué hace el programa")));
    tarjeta->columna()->setSpacing(3);
    bool primera = true;
    for (const Funcion& f : FUNCIONES) {
        // The extra 9 px spacing goes only between entries, not above the first one.
        if (!primera) tarjeta->columna()->addSpacing(9);
        primera = false;
        auto* titulo = new EtiquetaFluida(
            QStringLiteral("<span style=\"color: %1;\">&#9679;</span>&nbsp;&nbsp;"
                           "<span style=\"font-weight: 600; font-size: 13.5px; color: %2;\">%3</span>")
                .arg(hex(f.color), hex(branding::TEXTO), u(f.titulo).toHtmlEscaped()));
        titulo->setTextFormat(Qt::RichText);
        titulo->setStyleSheet(QStringLiteral("font-size: 13.5px; background: transparent;"));
        auto* texto = new EtiquetaFluida(u(f.texto));
        // The 17 px left margin indents the body under the title text, past the bullet.
        texto->setStyleSheet(QStringLiteral("color: %1; font-size: 12.5px; margin-left: 17px; background: transparent;")
                                 .arg(hex(branding::TEXTO_SUAVE)));
        tarjeta->agregar(titulo);
        tarjeta->agregar(texto);
    }
    return tarjeta;
}

QWidget* VistaInicio::construir_recientes() {
    auto* tarjeta = new Tarjeta(u("Últimos envíos"));
    m_recientes = new QWidget;
    m_recientes->setObjectName(QStringLiteral("areaRecientes"));
    // Plain containers take the window's grey from the sheet; on a card they must not.
    m_recientes->setStyleSheet(QStringLiteral("#areaRecientes, #areaRecientes > QWidget { background: transparent; }"));
    m_lista_recientes = new QVBoxLayout(m_recientes);
    m_lista_recientes->setContentsMargins(0, 0, 0, 0);
    m_lista_recientes->setSpacing(6);
    tarjeta->agregar(m_recientes);
    auto* todo = new QPushButton(QStringLiteral("Ver todo el historial"));
    todo->setObjectName(QStringLiteral("Plano"));
    todo->setCursor(Qt::PointingHandCursor);
    // This button emits the same "historial" key as the History shortcut card.
    connect(todo, &QPushButton::clicked, this, [this] { Q_EMIT ir_a(QStringLiteral("historial")); });
    tarjeta->agregar(todo);
    return tarjeta;
}

void VistaInicio::recargar() {
    struct Lectura {
        qint64 clientes = 0;
        qint64 plantillas = 0;
        std::map<QString, qint64> estadisticas;
        std::vector<LoteReciente> recientes;
        std::optional<LoteReciente> interrumpido;  // the newest with messages left unsent
    };
    // All reads happen in one unit of work, so the counters, the recent rows and the interrupted
    // batch come from the same state. The widgets are only touched after it returns.
    const Lectura l = session_lectura([](Sesion& s) {
        Lectura r;
        r.clientes = ClienteRepo(s).contar();
        r.plantillas = static_cast<qint64>(PlantillaRepo(s).listar().size());
        r.estadisticas = EnvioRepo(s).estadisticas();
        // Each recent row keeps its own unsent count, so an interrupted batch is flagged in the
        // list as well as in the strip.
        for (const Envio& e : EnvioRepo(s).listar_lotes(std::nullopt, std::nullopt, {}, 5))
            r.recientes.push_back({e.iniciado_en, e.plantilla_nombre, e.exitosos, e.fallidos, e.total, sin_enviar(e)});
        // The loop stops at the first unfinished batch that really has unsent messages. A batch
        // being sent now has 0 and is skipped.
        for (const Envio& e : EnvioRepo(s).sin_terminar())
            if (const int n = sin_enviar(e); n > 0) {
                r.interrumpido = LoteReciente{e.iniciado_en, e.plantilla_nombre, e.exitosos, e.fallidos, e.total, n};
                break;
            }
        return r;
    });
    // A statistic missing from the map reads as 0, so an empty history shows zeros.
    const auto estadistica = [&](const char* clave) {
        const auto it = l.estadisticas.find(QString::fromLatin1(clave));
        return it == l.estadisticas.end() ? qint64(0) : it->second;
    };
    m_clientes->fijar(l.clientes);
    m_plantillas->fijar(l.plantillas);
    m_lotes->fijar(estadistica("lotes"));
    m_entregados->fijar(estadistica("enviados"));
    // The repeat card is repainted on every reload because the remembered send can change between
    // visits.
    pintar_repetir();
    // The interrupted-batch warning takes precedence over the setup status, even when setup is
    // complete.
    if (l.interrumpido)
        pintar_interrumpido(l.interrumpido->inicio, l.interrumpido->plantilla, l.interrumpido->sin_enviar);
    else
        pintar_estado(l.clientes, l.plantillas);

    // Old rows are removed first. Without this, every reload would append the list again below the
    // previous one.
    vaciar(m_lista_recientes);
    // An empty history gets a single placeholder line and returns before any rows are built.
    if (l.recientes.empty()) {
        m_lista_recientes->addWidget(
            etiqueta_suave(u("Todavía no hay envíos registrados. En cuanto mande el primer "
                             "lote aparecerá aquí.")));
        return;
    }
    for (const LoteReciente& r : l.recientes) {
        auto* linea = new QWidget;
        auto* fila = new QHBoxLayout(linea);
        fila->setContentsMargins(0, 0, 0, 0);
        fila->setSpacing(10);
        auto* fecha = etiqueta_estilo(r.inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
                                      QStringLiteral("color: %1; font-size: 12px;").arg(hex(branding::TEXTO_SUAVE)));
        // The fixed date width lines up the template names across rows.
        fecha->setFixedWidth(115);
        auto* nombre = etiqueta_estilo(r.plantilla, QStringLiteral("font-size: 12.5px;"));
        QString resultado = QStringLiteral("%1 de %2 enviados").arg(r.exitosos).arg(r.total);
        if (r.fallidos > 0) resultado += u("  ·  %1 con error").arg(r.fallidos);
        if (r.sin_enviar > 0) resultado += u("  ·  interrumpido, %1 sin enviar").arg(r.sin_enviar);
        // For example, 8 of 10 sent with 1 error and 1 unsent reads "8 de 10 enviados · 1 con
        // error · interrumpido, 1 sin enviar" in coral. Only a row with no failures and nothing
        // unsent is green.
        const bool mal = r.fallidos > 0 || r.sin_enviar > 0;
        auto* estado =
            etiqueta_estilo(resultado, QStringLiteral("font-weight: 600; font-size: 12px; color: %1;")
                                           .arg(tema::texto_de(mal ? branding::CORAL : branding::VERDE).name()));
        fila->addWidget(fecha);
        fila->addWidget(nombre, 1);
        fila->addWidget(estado);
        m_lista_recientes->addWidget(linea);
    }
}

void VistaInicio::pintar_interrumpido(const QDateTime& inicio, const QString& plantilla, int sin_enviar) {
    // The warning names the batch by its start time and template, and its button leads to the
    // history screen, where failed messages can be resent.
    pintar_banda(TipoMensaje::AVISO,
                 u("El lote del %1 («%2») quedó interrumpido: el programa se detuvo antes de terminarlo y %3 "
                   "correo(s) no se enviaron. Revíselo en el Historial para reenviarlos.")
                     .arg(inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm")), plantilla, QString::number(sin_enviar)),
                 QStringLiteral("Ir al Historial"), QStringLiteral("historial"));
}

void VistaInicio::pintar_estado(qint64 clientes, qint64 plantillas) {
    // The settings are loaded on every call, so a mail server configured elsewhere shows up on the
    // next reload.
    const ConfigSMTP smtp = SettingsService().cargar().smtp;
    TipoMensaje tipo = TipoMensaje::INFO;
    QString texto, boton, clave;
    // Conditions are checked in order: mail server, then clients, then templates. For example,
    // with the server set, 3 clients and 0 templates, the strip asks for a template.
    if (!smtp.configurado()) {
        tipo = TipoMensaje::AVISO;
        texto =
            u("Falta configurar el servidor de correo. Sin eso el asistente llega hasta la vista previa pero no "
              "puede enviar.");
        boton = QStringLiteral("Configurar el correo");
        clave = QStringLiteral("ajustes");
    } else if (clientes == 0) {
        tipo = TipoMensaje::INFO;
        texto =
            u("El correo ya está configurado. Falta cargar los clientes: puede darlos de alta a mano o importar un "
              "Excel.");
        boton = QStringLiteral("Ir a Clientes");
        clave = QStringLiteral("clientes");
    } else if (plantillas == 0) {
        tipo = TipoMensaje::INFO;
        texto = QStringLiteral("Ya hay clientes cargados. Cree una plantilla para poder enviar.");
        boton = QStringLiteral("Ir a Plantillas");
        clave = QStringLiteral("plantillas");
    } else {
        tipo = TipoMensaje::EXITO;
        texto =
            u("Todo listo. Se enviará desde %1 (%2:%3).").arg(smtp.remitente, smtp.host, QString::number(smtp.puerto));
        boton = u("Comenzar un envío");
        clave = QStringLiteral("asistente");
    }
    pintar_banda(tipo, texto, boton, clave);
}

void VistaInicio::pintar_banda(TipoMensaje tipo, const QString& texto, const QString& boton, const QString& clave) {
    m_texto_banda->setText(texto);
    // Style sheet colours do not flow from the strip to its label.
    m_texto_banda->setStyleSheet(
        QStringLiteral("background: transparent; border: none; padding: 0; color: %1;").arg(color_de_franja(tipo)));
    m_boton_banda->setText(boton);
    // All earlier click connections are dropped first. Otherwise every repaint would add one more,
    // and a single click would emit ir_a once for each old key.
    QObject::disconnect(m_boton_banda, &QPushButton::clicked, nullptr, nullptr);
    connect(m_boton_banda, &QPushButton::clicked, this, [this, clave] { Q_EMIT ir_a(clave); });
    // The style sheet selects the strip by this name, and the change only shows once the widget's
    // style is reapplied, which the next call does.
    m_banda->setObjectName(ui::texto(tipo));
    repulir(m_banda);
}

}  // namespace tessivo::ui
