/*
 * The settings screen. The constructor stacks seven cards in a scroll area, and cargar() fills
 * them from SettingsService, FirmaService and AvisoService. recolectar() reads them back on top of
 * the stored settings, and guardar() persists the result. After every load or full save,
 * tomar_referencia() keeps a snapshot. hay_cambios() and puede_salir() compare text fingerprints
 * against it to find unsaved edits. The signature and notice check boxes, the image, and the
 * notice buttons are written at once; everything else waits for «Guardar cambios». Passwords and
 * the OAuth2 application secret go only to the credential store, keyed by server and account. At
 * most one connection test (m_prueba) and one browser sign-in (m_inicio) run at a time.
 */
#include "app/ui/vista_ajustes.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/oauth2.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/io/paquete_configuracion.h"
#include "app/ui/dialogos.h"
#include "app/ui/trabajadores/prueba_smtp.h"
#include "app/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace tessivo::ui {

namespace {

// The credential store of the platform, as the texts name it.
#ifdef Q_OS_WIN
const QString ALMACEN = QStringLiteral("de Windows");
#else
const QString ALMACEN = QStringLiteral("del sistema");
#endif

// Used both as the server field's placeholder and in the port and security hint shown under the
// SMTP card.
const QString HOST_OFFICE365 = QStringLiteral("smtp.office365.com");
// The password field itself stays empty when a password is stored, so an empty field at save time
// means "keep what is stored". Only this placeholder tells the user one exists.
const QString PLACEHOLDER_GUARDADA = QStringLiteral("•••••• (guardada; escriba para cambiarla)");
// Nothing stored yet, or not for this server and user; where it would go is
// the screen's subtitle and the field's tooltip.
const QString PLACEHOLDER_SIN_GUARDAR = QStringLiteral("(sin contraseña guardada)");
// Shown while no secret is stored for the current client id. Only the Google account type uses a
// client secret (see al_cambiar_autenticacion).
const QString PLACEHOLDER_SECRETO = QStringLiteral("el que Google entregó con la aplicación");
const QString PLACEHOLDER_SECRETO_GUARDADO = QStringLiteral("•••••• (guardado; escriba para cambiarlo)");
const QString FILTRO_CONFIGURACION = QStringLiteral("Configuración de Tessivo (*.tvcfg)");
// The security combo is filled from this list in this order. Its indexOf() is therefore also the
// combo index, which lets al_elegir_proveedor, cargar and al_cambiar_puerto select a mode by its
// text.
const QStringList SEGURIDADES{texto(SeguridadSMTP::STARTTLS), texto(SeguridadSMTP::SSL), texto(SeguridadSMTP::NINGUNA)};
// Only the on-screen preview is capped at this width. The width used in mails is the separate
// m_firma_ancho value.
constexpr int ANCHO_VISTA_FIRMA = 560;

constexpr TipoMensaje TIPO_INFO = TipoMensaje::INFO;
constexpr TipoMensaje TIPO_AVISO = TipoMensaje::AVISO;
constexpr TipoMensaje TIPO_ERROR = TipoMensaje::ERROR;
constexpr TipoMensaje TIPO_EXITO = TipoMensaje::EXITO;

// The object name lets stylesheets and findChild lookups reach the button; "Primario" is passed as
// the name that marks the header's main action.
QPushButton* boton(const QString& texto, const QString& nombre, QWidget* padre) {
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(nombre);
    return b;
}

template <class W>
W* nombrado(W* w, const QString& nombre) {
    w->setObjectName(nombre);
    return w;
}

// The trailing stretch packs the widgets to the left, so a row of two buttons does not spread
// across the whole card.
QHBoxLayout* fila_de(std::initializer_list<QWidget*> widgets) {
    auto* fila = new QHBoxLayout;
    fila->setSpacing(8);
    for (QWidget* w : widgets) fila->addWidget(w);
    fila->addStretch(1);
    return fila;
}

// The password is kept per server: one typed for another server is not used here.
QString falta_password(const ConfigSMTP& smtp) {
    return QStringLiteral(
               "Falta capturar la contraseña de %1 para el servidor %2:%3 (%4); la que se haya guardado "
               "para otro servidor no se usa con este.")
        .arg(smtp.usuario, smtp.host, QString::number(smtp.puerto), texto(smtp.modo()));
}

// Integer division truncates: 1500 bytes show as "1" and anything under 1024 bytes as "0".
QString kb(qint64 bytes) { return QString::number(bytes / 1024); }

// Width for text fields and combos; ANCHO_NUMERO is the narrower width for spin boxes.
constexpr int ANCHO_CAMPO = 420;
constexpr int ANCHO_NUMERO = 130;

// A form whose fields keep a readable width instead of spanning the whole card.
QFormLayout* formulario() {
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(8);
    return form;
}

template <class W>
W* de_ancho(W* w, int ancho) {
    // A fixed width, not a maximum, so fields of the same row family line up.
    w->setFixedWidth(ancho);
    // The theme leaves no room for the step arrows; numbers are typed (the
    // wheel and the arrow keys still step them).
    if (auto* numero = qobject_cast<QAbstractSpinBox*>(w)) numero->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return w;
}

}  // namespace

// Every card must exist before cargar() runs, because cargar writes straight into the members the
// cards create.
VistaAjustes::VistaAjustes(QWidget* parent) : QWidget(parent) {
    auto* capa = new QVBoxLayout(this);
    capa->setContentsMargins(20, 18, 20, 18);
    capa->setSpacing(12);

    auto* encabezado = new EncabezadoVista(
        QStringLiteral("Ajustes"),
        QStringLiteral(
            "La contraseña del correo se guarda en el almacén de credenciales %1, nunca en la base de datos.")
            .arg(ALMACEN),
        this);
    // The save button lives in the header, outside the scroll area, so it stays visible while
    // scrolling.
    auto* guardar =
        encabezado->agregar_accion(boton(QStringLiteral("Guardar cambios"), QStringLiteral("Primario"), this));
    connect(guardar, &QPushButton::clicked, this, &VistaAjustes::guardar);
    capa->addWidget(encabezado);

    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* contenido = ajustar_alto_al_texto(new QWidget(area));
    auto* columna = new QVBoxLayout(contenido);
    columna->setContentsMargins(0, 0, 6, 0);
    columna->setSpacing(12);
    // This list sets the display order of the cards, top to bottom.
    for (QWidget* t : {tarjeta_smtp(), tarjeta_firma(), tarjeta_aviso(), tarjeta_vigencia(), tarjeta_limites(),
                       tarjeta_copia(), tarjeta_datos()})
        columna->addWidget(t);
    columna->addStretch(1);
    area->setWidget(contenido);
    capa->addWidget(area, 1);

    // Created before cargar() on purpose: cargar can report a credential store that cannot be read
    // on this line.
    m_mensaje = new Mensaje(QString(), TIPO_INFO, this);
    capa->addWidget(m_mensaje);

    // Ends with tomar_referencia(), so a freshly built screen counts as having no changes.
    cargar();
}

// The test worker is a child: its destructor waits for a test still running.
VistaAjustes::~VistaAjustes() = default;

// ---------------------------------------------------------------- cards

QWidget* VistaAjustes::tarjeta_smtp() {
    // Several rows of this form are shown or hidden later through m_form_smtp->setRowVisible. Each
    // such field must therefore be added with addRow, and never wrapped in another widget.
    auto* t = new Tarjeta(QStringLiteral("Servidor de correo saliente (SMTP)"));
    auto* form = formulario();

    m_proveedor = nombrado(new QComboBox, QStringLiteral("proveedor"));
    // The item data is the preset key that proveedor_desde_texto parses back; the visible text is
    // the preset's display name.
    for (const PresetProveedor& p : presets_proveedor())
        m_proveedor->addItem(QString::fromUtf8(p.nombre), QString::fromLatin1(p.clave));
    m_limites_proveedor = etiqueta_suave(QString());
    m_limites_proveedor->setObjectName(QStringLiteral("limites_proveedor"));
    m_servidor = nombrado(new QLineEdit, QStringLiteral("servidor"));
    m_servidor->setPlaceholderText(HOST_OFFICE365);
    m_puerto = nombrado(new QSpinBox, QStringLiteral("puerto"));
    m_puerto->setRange(1, 65535);
    // Only a starting value; cargar() replaces it with the stored port.
    m_puerto->setValue(587);
    m_seguridad = nombrado(new QComboBox, QStringLiteral("seguridad"));
    m_seguridad->addItems(SEGURIDADES);
    m_usuario = nombrado(new QLineEdit, QStringLiteral("usuario"));
    m_usuario->setPlaceholderText(QStringLiteral("envios@orlesa.mx"));
    m_autenticacion = nombrado(new QComboBox, QStringLiteral("autenticacion"));
    // Display text from nombre(), item data from texto(). Lookups by findData and
    // autenticacion_desde_texto rely on the data, not on the label.
    for (AutenticacionSMTP a : {AutenticacionSMTP::PASSWORD, AutenticacionSMTP::OAUTH2})
        m_autenticacion->addItem(nombre(a), texto(a));
    m_password = nombrado(new QLineEdit, QStringLiteral("contrasena"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(PLACEHOLDER_SIN_GUARDAR);
    m_password->setToolTip(
        QStringLiteral("Al guardar, la contraseña queda en el almacén de credenciales %1.").arg(ALMACEN));
    m_remitente = nombrado(new QLineEdit, QStringLiteral("remitente"));
    m_remitente->setPlaceholderText(QStringLiteral("contabilidad@orlesa.mx"));
    m_nombre_visible = nombrado(new QLineEdit, QStringLiteral("nombre_visible"));
    m_nombre_visible->setPlaceholderText(QStringLiteral("Contabilidad Orlesa"));
    m_responder_a = nombrado(new QLineEdit, QStringLiteral("responder_a"));
    m_responder_a->setPlaceholderText(QStringLiteral("opcional"));
    m_tiempo_espera = nombrado(new QSpinBox, QStringLiteral("tiempo_espera"));
    // A timeout from 5 to 300 seconds; a stored value outside the range is clamped by the spin box
    // when cargar sets it.
    m_tiempo_espera->setRange(5, 300);
    m_tiempo_espera->setSuffix(QStringLiteral(" s"));

    form->addRow(QStringLiteral("Proveedor"), de_ancho(m_proveedor, ANCHO_CAMPO));
    form->addRow(QString(), m_limites_proveedor);
    form->addRow(QStringLiteral("Servidor *"), de_ancho(m_servidor, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Puerto"), de_ancho(m_puerto, ANCHO_NUMERO));
    form->addRow(QStringLiteral("Seguridad"), de_ancho(m_seguridad, ANCHO_NUMERO + 30));
    // Starts in the form but is hidden or shown only by pintar_sin_cifrado, according to the
    // server and the security mode.
    m_nota_sin_cifrado = nombrado(
        etiqueta_suave(QStringLiteral(
            "Sin cifrado («NINGUNA») solo se envía sin iniciar sesión: el usuario y la contraseña no se usan ni se "
            "envían, porque viajarían legibles por la red. Para iniciar sesión elija STARTTLS o SSL.")),
        QStringLiteral("nota_sin_cifrado"));
    m_nota_sin_cifrado->setWordWrap(true);
    m_nota_sin_cifrado->setMaximumWidth(ANCHO_CAMPO);
    form->addRow(QString(), m_nota_sin_cifrado);
    m_oauth2_proveedor = nombrado(new QComboBox, QStringLiteral("oauth2_proveedor"));
    for (ProveedorOAuth2 p : {ProveedorOAuth2::MICROSOFT, ProveedorOAuth2::GOOGLE})
        m_oauth2_proveedor->addItem(nombre(p), texto(p));
    m_oauth2_client_id = nombrado(new QLineEdit, QStringLiteral("oauth2_client_id"));
    m_oauth2_client_id->setPlaceholderText(QStringLiteral("el que registro el administrador de la cuenta"));
    m_oauth2_secreto = nombrado(new QLineEdit, QStringLiteral("oauth2_secreto"));
    m_oauth2_secreto->setEchoMode(QLineEdit::Password);
    m_oauth2_secreto->setPlaceholderText(PLACEHOLDER_SECRETO);
    m_oauth2_tenant = nombrado(new QLineEdit, QStringLiteral("oauth2_tenant"));
    m_oauth2_tenant->setPlaceholderText(QString::fromLatin1(TENANT_POR_DEFECTO));
    m_iniciar_sesion =
        boton(QStringLiteral("Iniciar sesión en el navegador"), QStringLiteral("iniciar_sesion_oauth2"), t);
    m_cancelar_sesion = boton(QStringLiteral("Cancelar"), QStringLiteral("cancelar_sesion_oauth2"), t);
    // Hidden until a browser sign-in starts; iniciar_sesion_oauth2 shows it and
    // al_terminar_sesion_oauth2 hides it again.
    m_cancelar_sesion->setVisible(false);
    m_cerrar_sesion = boton(QStringLiteral("Cerrar sesión"), QStringLiteral("cerrar_sesion_oauth2"), t);
    // A layout, not a widget: setRowVisible accepts the layout to hide the whole button row at
    // once.
    m_oauth2_botones = fila_de({m_iniciar_sesion, m_cancelar_sesion, m_cerrar_sesion});
    m_linea_oauth2 = de_ancho(new Mensaje, ANCHO_CAMPO);

    form->addRow(QStringLiteral("Usuario"), de_ancho(m_usuario, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Autenticación"), de_ancho(m_autenticacion, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Contraseña"), de_ancho(m_password, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Cuenta"), de_ancho(m_oauth2_proveedor, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Id de la aplicación"), de_ancho(m_oauth2_client_id, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Secreto del cliente"), de_ancho(m_oauth2_secreto, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Inquilino (tenant)"), de_ancho(m_oauth2_tenant, ANCHO_CAMPO));
    form->addRow(QString(), m_oauth2_botones);
    form->addRow(QString(), m_linea_oauth2);
    form->addRow(QStringLiteral("Remitente *"), de_ancho(m_remitente, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Nombre visible"), de_ancho(m_nombre_visible, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Responder a"), de_ancho(m_responder_a, ANCHO_CAMPO));
    form->addRow(QStringLiteral("Tiempo de espera"), de_ancho(m_tiempo_espera, ANCHO_NUMERO));
    t->agregar_layout(form);
    // Kept so the SMTP rows can be toggled later. It must be set before the
    // al_cambiar_autenticacion call at the end of this method, which uses it.
    m_form_smtp = form;

    m_probar = boton(QStringLiteral("Probar conexión"), QStringLiteral("probar_conexion"), t);
    m_olvidar = boton(QStringLiteral("Olvidar contraseña guardada"), QStringLiteral("olvidar_contrasena"), t);
    t->agregar_layout(fila_de({m_probar, m_olvidar}));
    m_linea_prueba = t->agregar(new Mensaje);
    m_pista_office365 = t->agregar(
        etiqueta_suave(QStringLiteral("Office 365: %1, puerto 587, STARTTLS. Si la cuenta tiene autenticación "
                                      "multifactor hace falta una contraseña de aplicación o que el "
                                      "administrador habilite SMTP AUTH.")
                           .arg(HOST_OFFICE365)));

    // activated fires only on a user's choice, unlike currentIndexChanged. As a result cargar()'s
    // setCurrentIndex never overwrites a stored server with the preset's.
    connect(m_proveedor, &QComboBox::activated, this, &VistaAjustes::al_elegir_proveedor);
    // Security and port drive each other. Each handler blocks the other widget's signals while it
    // writes to it, so a change does not bounce back.
    connect(m_seguridad, &QComboBox::currentIndexChanged, this, &VistaAjustes::al_cambiar_seguridad);
    connect(m_puerto, &QSpinBox::valueChanged, this, &VistaAjustes::al_cambiar_puerto);
    // textEdited ignores programmatic setText. Loading the settings therefore does not clear a
    // test result or re-check the port.
    for (QLineEdit* campo : {m_servidor, m_usuario, m_password})
        connect(campo, &QLineEdit::textEdited, this, &VistaAjustes::tras_cambio_smtp);
    // textChanged, so the clear-text note also follows a server filled in by a provider preset or
    // by cargar().
    connect(m_servidor, &QLineEdit::textChanged, this, &VistaAjustes::pintar_sin_cifrado);
    connect(m_probar, &QPushButton::clicked, this, &VistaAjustes::probar_conexion);
    connect(m_olvidar, &QPushButton::clicked, this, &VistaAjustes::olvidar_password);
    // A change of authentication re-lays the rows, then invalidates an earlier test result just
    // like a server change.
    connect(m_autenticacion, &QComboBox::currentIndexChanged, this, [this] {
        al_cambiar_autenticacion();
        tras_cambio_smtp();
    });
    connect(m_oauth2_proveedor, &QComboBox::currentIndexChanged, this, &VistaAjustes::al_cambiar_autenticacion);
    // The stored session is looked up once the user field is left, not on every keystroke.
    connect(m_usuario, &QLineEdit::editingFinished, this, &VistaAjustes::pintar_sesion_oauth2);
    connect(m_iniciar_sesion, &QPushButton::clicked, this, &VistaAjustes::iniciar_sesion_oauth2);
    connect(m_cancelar_sesion, &QPushButton::clicked, this, &VistaAjustes::cancelar_sesion_oauth2);
    connect(m_cerrar_sesion, &QPushButton::clicked, this, &VistaAjustes::cerrar_sesion_oauth2);
    // Lays out the rows for the default authentication before cargar() sets the real one. Every
    // member it touches (m_form_smtp, m_olvidar, m_pista_office365, m_linea_oauth2,
    // m_cerrar_sesion) is created above.
    al_cambiar_autenticacion();
    return t;
}

QWidget* VistaAjustes::tarjeta_firma() {
    auto* t = new Tarjeta(QStringLiteral("Firma del correo (pie de página)"));
    t->agregar(etiqueta_suave(QStringLiteral(
        "Se añade al final de todos los correos, después del texto de la plantilla. Viaja como imagen incrustada, "
        "no como archivo adjunto, así que el destinatario la ve dentro del mensaje. Cada plantilla puede "
        "desactivarla por su cuenta desde el editor de plantillas.")));
    m_firma_activa = t->agregar(
        nombrado(new QCheckBox(QStringLiteral("Incluir la firma en los correos")), QStringLiteral("firma_activa")));
    m_firma_vista = t->agregar(nombrado(new QLabel, QStringLiteral("firma_vista")));
    m_firma_vista->setStyleSheet(QStringLiteral("background: #FFFFFF; border: 1px solid %1; border-radius: 8px; "
                                                "padding: 8px;")
                                     .arg(QLatin1String(branding::BORDE)));
    // Keeps the preview box from collapsing when it shows only the one-line "no image" text.
    m_firma_vista->setMinimumHeight(70);
    m_firma_detalle = t->agregar(nombrado(etiqueta_suave(QString()), QStringLiteral("firma_detalle")));

    auto* cambiar = boton(QStringLiteral("Cambiar imagen..."), QStringLiteral("cambiar_firma"), t);
    auto* quitar = boton(QStringLiteral("Quitar firma"), QStringLiteral("quitar_firma"), t);
    auto* leyenda = new QLabel(QStringLiteral("Ancho en el correo:"), t);
    // The range comes from the signature module's own limits, so the screen cannot offer a width
    // it would refuse.
    m_firma_ancho = de_ancho(nombrado(new QSpinBox(t), QStringLiteral("firma_ancho")), ANCHO_NUMERO);
    m_firma_ancho->setRange(firma::ANCHO_MINIMO, firma::ANCHO_MAXIMO);
    m_firma_ancho->setSuffix(QStringLiteral(" px"));
    m_firma_ancho->setToolTip(
        QStringLiteral("Ancho con el que se muestra en el correo. La imagen se reduce sola si "
                       "la ventana del destinatario es más angosta."));
    t->agregar_layout(fila_de({cambiar, quitar, leyenda, m_firma_ancho}));

    // Ticking the box saves at once through al_marcar_firma. pintar_firma blocks this signal while
    // it repaints the box, so repainting never saves again.
    connect(m_firma_activa, &QCheckBox::toggled, this, &VistaAjustes::al_marcar_firma);
    connect(cambiar, &QPushButton::clicked, this, &VistaAjustes::cambiar_firma);
    connect(quitar, &QPushButton::clicked, this, &VistaAjustes::quitar_firma);
    return t;
}

QWidget* VistaAjustes::tarjeta_aviso() {
    auto* t = new Tarjeta(QStringLiteral("Aviso de confidencialidad"));
    t->agregar(etiqueta_suave(QStringLiteral(
        "Cierra el correo, debajo de la imagen del pie de página. Va en todos los envíos, lleven firma o no: al ser "
        "una leyenda legal no se puede desactivar por plantilla. Se manda como texto, no como imagen, para que "
        "también se lea en la versión sin formato del mensaje. Deje una línea en blanco entre párrafos.")));
    m_aviso_activo = t->agregar(
        nombrado(new QCheckBox(QStringLiteral("Incluir el aviso en los correos")), QStringLiteral("aviso_activo")));
    auto* form = formulario();
    m_aviso_titulo = nombrado(new QLineEdit, QStringLiteral("aviso_titulo"));
    m_aviso_titulo->setPlaceholderText(QStringLiteral("AVISO DE CONFIDENCIALIDAD"));
    form->addRow(QStringLiteral("Título"), de_ancho(m_aviso_titulo, ANCHO_CAMPO));
    t->agregar_layout(form);
    // The notice is edited as plain text; paragraphs are separated by blank lines, which
    // Aviso::parrafos() counts in pintar_aviso.
    m_aviso_texto = t->agregar(nombrado(new QPlainTextEdit, QStringLiteral("aviso_texto")));
    m_aviso_texto->setMinimumHeight(150);
    m_aviso_texto->setPlaceholderText(
        QStringLiteral("Texto del aviso. Deje una línea en blanco para separar párrafos."));
    m_aviso_detalle = t->agregar(nombrado(etiqueta_suave(QString()), QStringLiteral("aviso_detalle")));

    auto* guardar = boton(QStringLiteral("Guardar el aviso"), QStringLiteral("guardar_aviso"), t);
    auto* restaurar = boton(QStringLiteral("Restaurar el texto original"), QStringLiteral("restaurar_aviso"), t);
    t->agregar_layout(fila_de({guardar, restaurar}));

    // Like the signature box, this saves at once. The title and body, though, wait for «Guardar el
    // aviso» or «Guardar cambios».
    connect(m_aviso_activo, &QCheckBox::toggled, this, &VistaAjustes::al_marcar_aviso);
    connect(guardar, &QPushButton::clicked, this, &VistaAjustes::guardar_aviso);
    connect(restaurar, &QPushButton::clicked, this, &VistaAjustes::restaurar_aviso);
    return t;
}

QWidget* VistaAjustes::tarjeta_vigencia() {
    auto* t = new Tarjeta(QStringLiteral("Reglas de vigencia por tipo de documento"));
    t->agregar(etiqueta_suave(QStringLiteral(
        "Un documento con más días de antigüedad que el límite sale en rojo. Si además marca «bloquea», ese "
        "destinatario no se envía hasta que se cargue un documento vigente. Cuando el PDF declara su propia fecha "
        "de vencimiento (IMSS e INFONAVIT), esa fecha manda sobre estos días.")));
    auto* rejilla = new QGridLayout;
    rejilla->setHorizontalSpacing(14);
    rejilla->setVerticalSpacing(8);
    const QStringList titulos{QStringLiteral("Documento"), QStringLiteral("Días máximos"),
                              QStringLiteral("Avisar desde"), QStringLiteral("Bloquea el envío")};
    // Row 0 holds the column titles; the rows for the document types start at 1.
    for (int c = 0; c < titulos.size(); ++c) {
        auto* l = new QLabel(titulos[c], t);
        l->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(QLatin1String(branding::TEXTO_SUAVE)));
        rejilla->addWidget(l, 0, c);
    }
    int f = 1;
    // One row per attachable document type. The object names take the type's text as suffix, e.g.
    // "dias_" + key, so each spin box can be found by name.
    for (TipoDoc tipo : TIPOS_ADJUNTABLES) {
        const QString clave = texto(tipo);
        FilaVigencia fila{nombrado(new QSpinBox(t), QStringLiteral("dias_") + clave),
                          nombrado(new QSpinBox(t), QStringLiteral("umbral_") + clave),
                          nombrado(new QCheckBox(t), QStringLiteral("bloquea_") + clave)};
        de_ancho(fila.dias, ANCHO_NUMERO);
        de_ancho(fila.umbral, ANCHO_NUMERO - 20);
        fila.dias->setRange(1, 3650);
        fila.dias->setSuffix(QStringLiteral(" días"));
        // The amber threshold is edited as a whole percentage and stored as a fraction: 75 %
        // becomes 0.75 in recolectar.
        fila.umbral->setRange(10, 100);
        fila.umbral->setSuffix(QStringLiteral(" %"));
        fila.umbral->setToolTip(QStringLiteral("Porcentaje del límite a partir del cual se pone en ambar."));
        rejilla->addWidget(new QLabel(etiqueta(tipo), t), f, 0);
        rejilla->addWidget(fila.dias, f, 1);
        rejilla->addWidget(fila.umbral, f, 2);
        rejilla->addWidget(fila.bloquea, f, 3);
        // The widgets are reached afterwards only through m_vigencia, keyed by type, in cargar and
        // recolectar.
        m_vigencia.emplace(tipo, fila);
        ++f;
    }
    // An empty stretching fifth column takes the spare width, so the four real columns stay at
    // their natural size.
    rejilla->setColumnStretch(4, 1);
    t->agregar_layout(rejilla);
    return t;
}

QWidget* VistaAjustes::tarjeta_limites() {
    auto* t = new Tarjeta(QStringLiteral("Límites de envío"));
    // All decimal fields share two decimals and a suffix; t is captured by reference only to
    // parent the widgets.
    auto decimal = [&](const QString& nombre, double max, const QString& sufijo, double paso = 1.0) {
        auto* d = nombrado(new QDoubleSpinBox(t), nombre);
        d->setDecimals(2);
        // The size warning alone has a floor of 1 MB; pauses and retry waits may be zero.
        d->setRange(nombre == QLatin1String("aviso_tamano") ? 1.0 : 0.0, max);
        d->setSingleStep(paso);
        d->setSuffix(sufijo);
        return d;
    };
    m_pausa = decimal(QStringLiteral("pausa"), 60, QStringLiteral(" s"), 0.5);
    m_pausa->setToolTip(
        QStringLiteral("Office 365 acepta alrededor de 30 mensajes por minuto: 2 segundos es un valor "
                       "prudente."));
    m_tope = nombrado(new QSpinBox(t), QStringLiteral("tope"));
    m_tope->setRange(1, 10000);
    m_reintentos = nombrado(new QSpinBox(t), QStringLiteral("reintentos"));
    m_reintentos->setRange(0, 10);
    // Steps in whole seconds (the default step), unlike the pause, which steps by half seconds.
    m_espera_reintento = decimal(QStringLiteral("espera_reintento"), 120, QStringLiteral(" s"));
    m_espera_reintento->setToolTip(QStringLiteral("La espera crece en cada reintento."));
    m_aviso_tamano = decimal(QStringLiteral("aviso_tamano"), 50, QStringLiteral(" MB"));

    auto* form = formulario();
    form->addRow(QStringLiteral("Pausa entre correos"), de_ancho(m_pausa, ANCHO_NUMERO));
    form->addRow(QStringLiteral("Tope de correos por lote"), de_ancho(m_tope, ANCHO_NUMERO));
    form->addRow(QStringLiteral("Reintentos por correo"), de_ancho(m_reintentos, ANCHO_NUMERO));
    form->addRow(QStringLiteral("Espera antes de reintentar"), de_ancho(m_espera_reintento, ANCHO_NUMERO));
    form->addRow(QStringLiteral("Avisar si un correo supera"), de_ancho(m_aviso_tamano, ANCHO_NUMERO));
    t->agregar_layout(form);
    return t;
}

QWidget* VistaAjustes::tarjeta_copia() {
    auto* t = new Tarjeta(QStringLiteral("Copiar la configuración a otro equipo"));
    t->agregar(etiqueta_suave(QStringLiteral(
        "Guarda en un archivo el servidor de correo, las reglas de vigencia, los límites de envío, la firma y el "
        "aviso de confidencialidad. Sirve para montar un equipo nuevo sin recapturarlo todo a mano.")));
    // States the same rule guardar and the import follow: the password never leaves the credential
    // store, so an imported setup still needs it typed once.
    t->agregar(etiqueta_suave(
        QStringLiteral("No incluye la contraseña: esa vive en el almacén de credenciales %1, que es de cada equipo y "
                       "cada usuario. Se captura una vez en el equipo nuevo. Un archivo que la llevara dentro dejaría "
                       "de ser una contraseña guardada a salvo.")
            .arg(ALMACEN)));
    auto* exportar = boton(QStringLiteral("Exportar configuración..."), QStringLiteral("exportar_configuracion"), t);
    auto* importar = boton(QStringLiteral("Importar configuración..."), QStringLiteral("importar_configuracion"), t);
    t->agregar_layout(fila_de({exportar, importar}));
    m_linea_copia = t->agregar(new Mensaje);
    connect(exportar, &QPushButton::clicked, this, &VistaAjustes::exportar_configuracion);
    connect(importar, &QPushButton::clicked, this, &VistaAjustes::importar_configuracion);
    return t;
}

QWidget* VistaAjustes::tarjeta_datos() {
    auto* t = new Tarjeta(QStringLiteral("Datos y mantenimiento"));
    auto* carpeta = t->agregar(
        nombrado(new QLabel(QStringLiteral("Carpeta de datos: %1").arg(QDir::toNativeSeparators(data_home()))),
                 QStringLiteral("carpeta_datos")));
    auto* base =
        t->agregar(nombrado(new QLabel(QStringLiteral("Base de datos: %1").arg(QDir::toNativeSeparators(db_path()))),
                            QStringLiteral("base_datos")));
    for (QLabel* l : {carpeta, base}) {
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setWordWrap(true);
    }
    auto* respaldar = boton(QStringLiteral("Respaldar base de datos"), QStringLiteral("respaldar"), t);
    // Clearing goes through limpiar_cache, which asks first and only empties the document table.
    auto* limpiar = boton(QStringLiteral("Limpiar caché de documentos"), QStringLiteral("limpiar_cache"), t);
    limpiar->setToolTip(
        QStringLiteral("Borra lo que la aplicación recuerda de los PDFs ya leídos. La próxima corrida "
                       "los volverá a parsear."));
    auto* abrir = boton(QStringLiteral("Abrir carpeta de datos"), QStringLiteral("abrir_carpeta_datos"), t);
    t->agregar_layout(fila_de({respaldar, limpiar, abrir}));
    connect(respaldar, &QPushButton::clicked, this, &VistaAjustes::respaldar_base);
    connect(limpiar, &QPushButton::clicked, this, &VistaAjustes::limpiar_cache);
    connect(abrir, &QPushButton::clicked, this, &VistaAjustes::abrir_carpeta_datos);
    return t;
}

// ---------------------------------------------------------------- load and collect

void VistaAjustes::al_elegir_proveedor() {
    // The rate hint is repainted for every choice, OTRO included, before the early return.
    pintar_limites_proveedor();
    const auto proveedor = proveedor_desde_texto(m_proveedor->currentData().toString());
    // "Other", or a key that does not parse, leaves the server, port and security as the user
    // typed them.
    if (!proveedor || *proveedor == ProveedorCorreo::OTRO) return;
    const PresetProveedor& p = preset(*proveedor);
    m_servidor->setText(QString::fromLatin1(p.host));
    // The OAuth2 account type follows the provider: Microsoft 365 selects MICROSOFT, any other
    // preset GOOGLE.
    m_oauth2_proveedor->setCurrentIndex(m_oauth2_proveedor->findData(
        texto(*proveedor == ProveedorCorreo::MICROSOFT_365 ? ProveedorOAuth2::MICROSOFT : ProveedorOAuth2::GOOGLE)));
    {
        // Without these blockers, setting the security would make al_cambiar_seguridad rewrite the
        // port with its default (465, 25 or 587). The preset's port would then be lost.
        const QSignalBlocker b1(m_puerto);
        const QSignalBlocker b2(m_seguridad);
        m_puerto->setValue(p.puerto);
        m_seguridad->setCurrentIndex(SEGURIDADES.indexOf(texto(p.seguridad)));
    }
    // A single tras_cambio_smtp covers the blocked port and security changes as well.
    tras_cambio_smtp();  // another server: an earlier test result no longer holds
}

// Looks up the preset of the chosen provider. An unparsable key falls back to OTRO, whose per-day
// limit is hidden when it is not positive.
void VistaAjustes::pintar_limites_proveedor() {
    const auto proveedor = proveedor_desde_texto(m_proveedor->currentData().toString());
    const PresetProveedor& p = preset(proveedor.value_or(ProveedorCorreo::OTRO));
    m_limites_proveedor->setVisible(p.por_dia > 0);
    if (p.por_dia <= 0) return;
    // The per-day figure is grouped in the Mexican Spanish style; the per-minute figure is printed
    // plainly.
    m_limites_proveedor->setText(
        QStringLiteral("%1 acepta alrededor de %2 correos por minuto y %3 por día desde una cuenta: los lotes "
                       "esperan entre correos lo necesario y se detienen al llegar al límite del día.")
            .arg(QString::fromUtf8(p.nombre), QString::number(p.por_minuto),
                 QLocale(QLocale::Spanish, QLocale::Mexico).toString(p.por_dia)));
}

void VistaAjustes::cargar() {
    const SettingsService settings;
    const Ajustes a = settings.cargar();
    const ConfigSMTP& s = a.smtp;
    // findData returns -1 for a stored provider no longer listed; max(0, …) then selects the first
    // entry.
    m_proveedor->setCurrentIndex(std::max(0, m_proveedor->findData(texto(s.proveedor))));
    pintar_limites_proveedor();
    m_servidor->setText(s.host);
    {
        const QSignalBlocker b1(m_puerto);
        const QSignalBlocker b2(m_seguridad);
        m_puerto->setValue(s.puerto);
        // Upper-cased so a stored "starttls" still matches the combo; an unknown mode falls back
        // to index 0, the first of SEGURIDADES.
        const int i = SEGURIDADES.indexOf(s.seguridad.toUpper());
        m_seguridad->setCurrentIndex(i >= 0 ? i : 0);
    }
    revisar_puerto();
    m_usuario->setText(s.usuario);
    m_remitente->setText(s.remitente);
    m_nombre_visible->setText(s.nombre_visible);
    m_responder_a->setText(s.responder_a);
    m_tiempo_espera->setValue(s.tiempo_espera);
    {
        const QSignalBlocker b1(m_autenticacion);
        const QSignalBlocker b2(m_oauth2_proveedor);
        m_autenticacion->setCurrentIndex(std::max(0, m_autenticacion->findData(texto(s.autenticacion))));
        m_oauth2_proveedor->setCurrentIndex(std::max(0, m_oauth2_proveedor->findData(texto(s.oauth2.proveedor))));
    }
    m_oauth2_client_id->setText(s.oauth2.client_id);
    m_oauth2_tenant->setText(s.oauth2.tenant);
    // A typed secret never survives a reload. The placeholder alone says whether one is stored,
    // and that is checked only for a Google account with a client id.
    m_oauth2_secreto->clear();
    m_oauth2_secreto->setPlaceholderText(s.oauth2.proveedor == ProveedorOAuth2::GOOGLE &&
                                                 !s.oauth2.client_id.isEmpty() &&
                                                 settings.leer_secreto_aplicacion(s.oauth2.client_id)
                                             ? PLACEHOLDER_SECRETO_GUARDADO
                                             : PLACEHOLDER_SECRETO);
    al_cambiar_autenticacion();
    pintar_sin_cifrado();
    // Reset first, so a placeholder from an earlier account never survives a reload that finds
    // nothing stored.
    m_password->setPlaceholderText(PLACEHOLDER_SIN_GUARDAR);
    // Looked up under the stored user and this server's settings; with OAuth2 or without a user
    // nothing is read from the store.
    if (!s.usa_oauth2() && !s.usuario.isEmpty()) {
        const LecturaPassword lectura = settings.consultar_password(s, s.usuario);
        if (lectura.password) m_password->setPlaceholderText(PLACEHOLDER_GUARDADA);
        // A store that cannot be read is not the same as no password saved.
        if (lectura.almacen_fallo()) m_mensaje->mostrar(lectura.mensaje(), TIPO_ERROR);
    }

    for (auto& [tipo, fila] : m_vigencia) {
        const ReglaVigencia r = a.regla(tipo);
        fila.dias->setValue(r.dias_maximos);
        // lround, because truncating would lose a point: 0.29 * 100 is 28.999… in floating point
        // and would show as 28 %.
        fila.umbral->setValue(static_cast<int>(std::lround(r.umbral_ambar * 100)));
        fila.bloquea->setChecked(r.bloquea);
    }
    pintar_firma();
    pintar_aviso();
    m_pausa->setValue(a.limites.pausa_segundos);
    m_tope->setValue(a.limites.tope_por_lote);
    m_reintentos->setValue(a.limites.reintentos);
    m_espera_reintento->setValue(a.limites.espera_reintento);
    m_aviso_tamano->setValue(a.limites.aviso_tamano_mb);
    // Last, after every field holds the stored value, so the snapshot matches the screen exactly.
    tomar_referencia();
}

namespace {

// The fields the screen edits, as text: two settings compare equal when the
// screen would save the same.
QStringList huella(const Ajustes& a) {
    // The password and the application secret are not part of it; hay_cambios checks their fields
    // separately. The signature width and the notice are compared on their own too. Real numbers
    // go through texto_de_real, so equal values give equal text.
    const ConfigSMTP& s = a.smtp;
    QStringList h{texto(s.proveedor),
                  s.host,
                  QString::number(s.puerto),
                  s.seguridad,
                  s.usuario,
                  s.remitente,
                  s.nombre_visible,
                  s.responder_a,
                  QString::number(s.tiempo_espera),
                  texto(s.autenticacion),
                  texto(s.oauth2.proveedor),
                  s.oauth2.client_id,
                  s.oauth2.tenant,
                  texto_de_real(a.limites.pausa_segundos),
                  QString::number(a.limites.tope_por_lote),
                  QString::number(a.limites.reintentos),
                  texto_de_real(a.limites.espera_reintento),
                  texto_de_real(a.limites.aviso_tamano_mb)};
    for (const auto& [tipo, r] : a.vigencia)
        h << texto(tipo) << QString::number(r.dias_maximos) << QString::number(r.bloquea)
          << texto_de_real(r.umbral_ambar);
    return h;
}

QString huella_aviso(const QString& titulo, const QString& texto) {
    // Trimmed, so spaces or blank lines added at either end do not count as an edit.
    return titulo.trimmed() + QLatin1Char('\n') + texto.trimmed();
}

}  // namespace

void VistaAjustes::tomar_referencia() {
    // recolectar() also merges in whatever the stored settings hold beyond this screen; huella()
    // keeps only the fields shown here.
    m_referencia = recolectar();
    m_referencia_ancho = m_firma_ancho->value();
    m_referencia_aviso = huella_aviso(m_aviso_titulo->text(), m_aviso_texto->toPlainText());
}

bool VistaAjustes::aviso_editado() const {
    // Compares with what is stored now, not with the reference snapshot, so it also sees a notice
    // saved from its own card.
    const Aviso guardado = AvisoService().cargar();
    return huella_aviso(m_aviso_titulo->text(), m_aviso_texto->toPlainText()) !=
           huella_aviso(guardado.titulo, guardado.texto);
}

bool VistaAjustes::hay_cambios() const {
    // Any text in the password or secret field counts as a change: those fields are empty after
    // every load or save, and their content exists nowhere else.
    return huella(recolectar()) != huella(m_referencia) || m_firma_ancho->value() != m_referencia_ancho ||
           huella_aviso(m_aviso_titulo->text(), m_aviso_texto->toPlainText()) != m_referencia_aviso ||
           !m_password->text().isEmpty() || !m_oauth2_secreto->text().isEmpty();
}

bool VistaAjustes::puede_salir() {
    if (!hay_cambios()) return true;
    if (!dialogos().preguntar(this, QStringLiteral("Cambios sin guardar"),
                              QStringLiteral("Hay cambios en Ajustes que no se han guardado; los envíos siguen usando "
                                             "lo guardado antes.\n\n¿Salir sin guardarlos?"),
                              {QStringLiteral("Salir sin guardar"), QStringLiteral("Seguir editando")}))
        return false;
    // cargar() does not clear the password field, so the discarded password is dropped here before
    // the reload.
    m_password->clear();
    m_oauth2_secreto->clear();
    m_mensaje->ocultar();
    cargar();  // what is stored, not the dropped edits
    return true;
}

Ajustes VistaAjustes::recolectar() const {
    // Starting from the stored settings keeps every field this screen does not edit at its stored
    // value.
    Ajustes a = SettingsService().cargar();
    a.smtp.proveedor = proveedor_desde_texto(m_proveedor->currentData().toString()).value_or(ProveedorCorreo::OTRO);
    a.smtp.host = m_servidor->text().trimmed();
    a.smtp.puerto = m_puerto->value();
    a.smtp.seguridad = m_seguridad->currentText();
    a.smtp.usuario = m_usuario->text().trimmed();
    a.smtp.remitente = m_remitente->text().trimmed();
    a.smtp.nombre_visible = m_nombre_visible->text().trimmed();
    a.smtp.responder_a = m_responder_a->text().trimmed();
    a.smtp.tiempo_espera = m_tiempo_espera->value();
    a.smtp.autenticacion =
        autenticacion_desde_texto(m_autenticacion->currentData().toString()).value_or(AutenticacionSMTP::PASSWORD);
    a.smtp.oauth2.proveedor =
        proveedor_oauth2_desde_texto(m_oauth2_proveedor->currentData().toString()).value_or(ProveedorOAuth2::MICROSOFT);
    a.smtp.oauth2.client_id = m_oauth2_client_id->text().trimmed();
    const QString tenant = m_oauth2_tenant->text().trimmed();
    // An empty tenant field is stored as the default tenant, the same value the field shows as
    // placeholder.
    a.smtp.oauth2.tenant = tenant.isEmpty() ? QString::fromLatin1(TENANT_POR_DEFECTO) : tenant;
    // Without encryption to a server of the network nothing logs in: the
    // settings keep no login that a batch could send in clear.
    if (sin_cifrado_remoto()) {
        a.smtp.usuario.clear();
        a.smtp.autenticacion = AutenticacionSMTP::PASSWORD;
    }
    // Rebuilt from the rows alone, so a rule whose type has no row on this screen is dropped.
    a.vigencia.clear();
    for (const auto& [tipo, fila] : m_vigencia)
        a.vigencia[tipo] = ReglaVigencia{fila.dias->value(), fila.bloquea->isChecked(), fila.umbral->value() / 100.0};
    a.limites.pausa_segundos = m_pausa->value();
    a.limites.tope_por_lote = m_tope->value();
    a.limites.reintentos = m_reintentos->value();
    a.limites.espera_reintento = m_espera_reintento->value();
    a.limites.aviso_tamano_mb = m_aviso_tamano->value();
    return a;
}

// ---------------------------------------------------------------- SMTP card

bool VistaAjustes::sin_cifrado_remoto() const {
    // An empty server counts as not remote, so the login fields stay enabled until a server is
    // typed.
    const QString host = m_servidor->text().trimmed();
    return modo_seguridad(m_seguridad->currentText()) == SeguridadSMTP::NINGUNA && !host.isEmpty() &&
           !servidor_es_local(host);
}

void VistaAjustes::pintar_sin_cifrado() {
    const bool sin_login = sin_cifrado_remoto();
    // When no login is possible, the user, authentication, password and forget controls are
    // disabled rather than hidden; the explaining note is shown instead.
    m_form_smtp->setRowVisible(m_nota_sin_cifrado, sin_login);
    for (QWidget* w : std::initializer_list<QWidget*>{m_usuario, m_autenticacion, m_password, m_olvidar})
        w->setEnabled(!sin_login);
}

void VistaAjustes::al_cambiar_seguridad() {
    const QString modo = m_seguridad->currentText();
    // Each mode's usual port: SSL 465, NINGUNA 25, anything else (STARTTLS) 587.
    const int puerto = modo == QLatin1String("SSL") ? 465 : modo == QLatin1String("NINGUNA") ? 25 : 587;
    {
        // Blocked so that al_cambiar_puerto does not map the new port back onto the security just
        // chosen.
        const QSignalBlocker b(m_puerto);
        m_puerto->setValue(puerto);
    }
    tras_cambio_smtp();
}

void VistaAjustes::al_cambiar_puerto() {
    // Only ports listed in SEGURIDAD_POR_PUERTO switch the mode. Typing 465 selects SSL, while a
    // port the table lacks, such as 2525, leaves the security as it was.
    const auto propia = SEGURIDAD_POR_PUERTO.find(m_puerto->value());
    if (propia != SEGURIDAD_POR_PUERTO.end() && m_seguridad->currentText() != texto(propia->second)) {
        const QSignalBlocker b(m_seguridad);
        m_seguridad->setCurrentIndex(SEGURIDADES.indexOf(texto(propia->second)));
    }
    tras_cambio_smtp();
}

void VistaAjustes::tras_cambio_smtp() {
    pintar_sin_cifrado();
    // An old result never stands beside changed data.
    const TipoMensaje tipo = m_linea_prueba->tipo();
    // Only a success or error result is hidden. "Conectando..." (INFO) and port warnings (AVISO)
    // stay, and revisar_puerto re-evaluates the warning next.
    if (!m_linea_prueba->text().isEmpty() && (tipo == TIPO_EXITO || tipo == TIPO_ERROR)) m_linea_prueba->ocultar();
    revisar_puerto();
}

void VistaAjustes::revisar_puerto() {
    // Port warnings share the test result's line. A warning replaces whatever is shown, but when
    // there is none only an earlier warning is hidden, so a current test result survives.
    const QString aviso = revisar_puerto_y_seguridad(m_puerto->value(), m_seguridad->currentText());
    if (!aviso.isEmpty())
        m_linea_prueba->mostrar(aviso, TIPO_AVISO);
    else if (m_linea_prueba->tipo() == TIPO_AVISO)
        m_linea_prueba->ocultar();
}

QString VistaAjustes::cuenta_password() const {
    const QString usuario = m_usuario->text().trimmed();
    return usuario.isEmpty() ? m_remitente->text().trimmed() : usuario;
}

void VistaAjustes::marcar_password_guardada() {
    m_password->clear();
    m_password->setPlaceholderText(PLACEHOLDER_GUARDADA);
}

void VistaAjustes::guardar() {
    Ajustes a;
    // Measured before anything is saved, because saving the notice repaints its fields from the
    // store.
    const bool aviso_vacio =
        m_aviso_titulo->text().trimmed().isEmpty() && m_aviso_texto->toPlainText().trimmed().isEmpty();
    // An emptied notice that differs from the stored one. It is not saved, and the message below
    // reports it.
    const bool aviso_pendiente = aviso_vacio && aviso_editado();
    try {
        // Every step runs inside the try. A throw from collecting, saving, the signature width or
        // the credential store stops the rest and shows the error.
        a = recolectar();
        SettingsService().guardar(a);
        FirmaService().fijar_ancho(m_firma_ancho->value());
        const QString password = m_password->text();
        const QString cuenta = cuenta_password();
        // Without a user or a sender there is no account to keep it under; the
        // field keeps it until one is given. Without encryption to a server of
        // the network it is not kept at all: nothing would use it.
        if (!password.isEmpty() && !cuenta.isEmpty() && !sin_cifrado_remoto()) {
            SettingsService().guardar_password(a.smtp, cuenta, password);
            marcar_password_guardada();
        }
        // An edited notice is saved with the rest: "saved" must cover
        // everything on screen. An emptied one is not stored (see below).
        if (aviso_editado() && !aviso_vacio) {
            AvisoService().guardar(m_aviso_titulo->text().trimmed(), m_aviso_texto->toPlainText().trimmed(),
                                   m_aviso_activo->isChecked());
            pintar_aviso();
        }
        // The application's secret goes to the store as the password does, under the client id.
        if (!m_oauth2_secreto->text().isEmpty() && !a.smtp.oauth2.client_id.isEmpty()) {
            SettingsService().guardar_secreto_aplicacion(a.smtp.oauth2.client_id, m_oauth2_secreto->text());
            m_oauth2_secreto->clear();
            m_oauth2_secreto->setPlaceholderText(PLACEHOLDER_SECRETO_GUARDADO);
        }
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudieron guardar los ajustes: ") + mensaje_de(e), TIPO_ERROR);
        return;
    }
    // Reached only if every save succeeded; after a failure the old snapshot stays, so the screen
    // still counts as changed.
    tomar_referencia();
    if (aviso_pendiente) {
        // The notice reference goes back to the stored text while the field still shows it empty.
        // hay_cambios keeps reporting that edit, so leaving the screen asks first.
        m_referencia_aviso = huella_aviso(AvisoService().cargar().titulo, AvisoService().cargar().texto);
        m_mensaje->mostrar(QStringLiteral("Se guardó todo menos el aviso de confidencialidad: está vacío. Escriba el "
                                          "texto o desactívelo con su casilla."),
                           TIPO_AVISO);
    } else if (!a.smtp.configurado())
        m_mensaje->mostrar(QStringLiteral("El servidor y el remitente son obligatorios para poder enviar."),
                           TIPO_AVISO);
    else if (!a.smtp.usa_oauth2() && !a.smtp.usuario.isEmpty() &&
             !SettingsService().leer_password(a.smtp, a.smtp.usuario))
        m_mensaje->mostrar(QStringLiteral("Ajustes guardados. ") + falta_password(a.smtp), TIPO_AVISO);
    else
        m_mensaje->mostrar(QStringLiteral("Ajustes guardados."), TIPO_EXITO);
}

void VistaAjustes::probar_conexion() {
    // A test is already running while m_prueba is set; a second click is ignored.
    if (m_prueba) return;
    // The test uses the screen's values, saved or not. An empty server or a warning from
    // advertencia() stops it before any connection.
    const Ajustes a = recolectar();
    if (a.smtp.host.isEmpty()) {
        m_linea_prueba->mostrar(QStringLiteral("Capture primero el servidor."), TIPO_AVISO);
        return;
    }
    const QString aviso = a.smtp.advertencia();
    if (!aviso.isEmpty()) {
        m_linea_prueba->mostrar(aviso, TIPO_AVISO);
        return;
    }
    // The typed password has priority. Otherwise the one stored for this server and user is read,
    // and with OAuth2 no password is used at all.
    QString password = a.smtp.usa_oauth2() ? QString() : m_password->text();
    if (!a.smtp.usa_oauth2() && password.isEmpty() && !a.smtp.usuario.isEmpty()) {
        const LecturaPassword lectura = SettingsService().consultar_password(a.smtp, a.smtp.usuario);
        // Testing without the saved password would blame the server for the store.
        if (lectura.almacen_fallo()) {
            m_linea_prueba->mostrar(lectura.mensaje(), TIPO_ERROR);
            return;
        }
        // Nothing saved for this server: a login without it proves nothing,
        // and the password of another server is never tried here.
        if (!lectura.password) {
            m_linea_prueba->mostrar(falta_password(a.smtp), TIPO_AVISO);
            return;
        }
        password = *lectura.password;
    }

    m_probar->setEnabled(false);
    m_linea_prueba->mostrar(QStringLiteral("Conectando..."), TIPO_INFO);
    // With OAuth2 the worker renews the account's token itself, off this thread.
    m_prueba = new WorkerPruebaSMTP(smtp_en_pantalla(), password, this);
    // When a restricted set of certificate authorities was given to the screen, the test trusts
    // only those.
    if (m_autoridades_smtp) m_prueba->confiar_solo_en(*m_autoridades_smtp);
    connect(m_prueba, &WorkerPruebaSMTP::terminado, this, &VistaAjustes::al_terminar_prueba);
    // The worker deletes itself once its thread has finished; al_terminar_prueba has already
    // cleared m_prueba by then.
    connect(m_prueba, &QThread::finished, m_prueba, &QObject::deleteLater);
    m_prueba->start();
}

void VistaAjustes::al_terminar_prueba(bool exito, const QString& detalle) {
    // Cleared first, so the next click on «Probar conexión» is accepted.
    m_prueba = nullptr;
    m_probar->setEnabled(true);
    m_linea_prueba->mostrar(detalle, exito ? TIPO_EXITO : TIPO_ERROR);
    // Re-emitted so that code outside the screen can follow the result.
    Q_EMIT prueba_terminada(exito, detalle);
}

// ---------------------------------------------------------------- OAuth2 sign-in

ConfigSMTP VistaAjustes::smtp_en_pantalla() const {
    // recolectar() leaves the OAuth2 endpoints untouched; this copy adds the ones set on the
    // screen for the test and the sign-in.
    ConfigSMTP c = recolectar().smtp;
    c.oauth2.extremos_propios = m_extremos_oauth2;
    return c;
}

void VistaAjustes::al_cambiar_autenticacion() {
    const bool oauth2 =
        autenticacion_desde_texto(m_autenticacion->currentData().toString()) == AutenticacionSMTP::OAUTH2;
    const bool microsoft =
        proveedor_oauth2_desde_texto(m_oauth2_proveedor->currentData().toString()) == ProveedorOAuth2::MICROSOFT;
    // With the account chosen the password is never used: it is not even offered.
    m_form_smtp->setRowVisible(m_password, !oauth2);
    m_olvidar->setVisible(!oauth2);
    m_pista_office365->setVisible(!oauth2);  // it speaks of application passwords
    m_form_smtp->setRowVisible(m_oauth2_proveedor, oauth2);
    m_form_smtp->setRowVisible(m_oauth2_client_id, oauth2);
    m_form_smtp->setRowVisible(m_oauth2_tenant, oauth2 && microsoft);
    m_form_smtp->setRowVisible(m_oauth2_secreto, oauth2 && !microsoft);
    m_form_smtp->setRowVisible(m_oauth2_botones, oauth2);
    m_form_smtp->setRowVisible(m_linea_oauth2, oauth2);
    // The button row is shown whole when it becomes visible, so the cancel button is hidden again
    // unless a sign-in is running.
    m_cancelar_sesion->setVisible(oauth2 && m_inicio);  // the row showed all its buttons
    pintar_sesion_oauth2();
}

void VistaAjustes::pintar_sesion_oauth2() {
    // While a sign-in runs its own messages own the status line; without OAuth2 the line is hidden
    // anyway.
    if (m_inicio || autenticacion_desde_texto(m_autenticacion->currentData().toString()) != AutenticacionSMTP::OAUTH2)
        return;
    const QString cuenta = cuenta_password();
    if (cuenta.isEmpty()) {
        m_cerrar_sesion->setEnabled(false);
        m_linea_oauth2->mostrar(QStringLiteral("Capture el usuario: es la cuenta con la que se inicia sesión."),
                                TIPO_INFO);
        return;
    }
    // Sign out is enabled only when a session is stored for the account. A store that cannot be
    // read shows its error rather than "no session".
    const LecturaPassword sesion = SettingsService().consultar_sesion_oauth2(cuenta);
    m_cerrar_sesion->setEnabled(sesion.password.has_value());
    if (sesion.almacen_fallo())
        m_linea_oauth2->mostrar(sesion.mensaje(), TIPO_ERROR);
    else if (sesion.password)
        m_linea_oauth2->mostrar(QStringLiteral("Sesión iniciada como %1.").arg(cuenta), TIPO_EXITO);
    else
        m_linea_oauth2->mostrar(
            QStringLiteral("Sin sesión iniciada con %1: pulse «Iniciar sesión en el navegador».").arg(cuenta),
            TIPO_AVISO);
}

void VistaAjustes::iniciar_sesion_oauth2() {
    // One sign-in at a time; m_inicio stays set until al_terminar_sesion_oauth2 clears it.
    if (m_inicio) return;
    const ConfigSMTP smtp = smtp_en_pantalla();
    m_inicio = new InicioSesionOAuth2(smtp, this);
    if (m_autoridades_smtp) m_inicio->confiar_solo_en(*m_autoridades_smtp);
    // A secret typed but not yet saved is handed over directly, so signing in works before
    // «Guardar cambios».
    if (!m_oauth2_secreto->text().isEmpty()) m_inicio->usar_secreto_aplicacion(m_oauth2_secreto->text());
    // An injected opener, when one was set, replaces the system browser; otherwise a failure to
    // open it is shown on the status line.
    if (m_navegador)
        m_inicio->al_abrir_navegador(m_navegador);
    else
        m_inicio->al_abrir_navegador([this](const QUrl& url) {
            if (!QDesktopServices::openUrl(url))
                m_linea_oauth2->mostrar(QStringLiteral("No se pudo abrir el navegador del sistema. Revise que haya "
                                                       "uno configurado como predeterminado."),
                                        TIPO_ERROR);
        });
    // Connected and the buttons switched before iniciar(), because terminado may be emitted during
    // that call, and its handler must find this state.
    connect(m_inicio, &InicioSesionOAuth2::terminado, this, &VistaAjustes::al_terminar_sesion_oauth2);
    m_iniciar_sesion->setEnabled(false);
    m_cancelar_sesion->setVisible(true);
    m_linea_oauth2->mostrar(QStringLiteral("Se abrió el navegador: inicie sesión con %1 y acepte el permiso. Aquí "
                                           "se espera hasta 5 minutos.")
                                .arg(smtp.cuenta()),
                            TIPO_INFO);
    // May answer at once (a field missing), before returning.
    m_inicio->iniciar();
}

void VistaAjustes::cancelar_sesion_oauth2() {
    if (m_inicio) m_inicio->cancelar();
}

void VistaAjustes::al_terminar_sesion_oauth2(bool exito, const QString& mensaje) {
    // deleteLater, since this handler can run from inside the object's own terminado signal.
    if (m_inicio) m_inicio->deleteLater();
    m_inicio = nullptr;
    m_iniciar_sesion->setEnabled(true);
    m_cancelar_sesion->setVisible(false);
    QString texto_ = mensaje;
    if (exito) {
        m_cerrar_sesion->setEnabled(true);
        // Batches follow the saved settings, not the screen.
        const ConfigSMTP guardada = SettingsService().cargar().smtp;
        const ConfigSMTP pantalla = recolectar().smtp;
        if (!guardada.usa_oauth2() || guardada.cuenta() != pantalla.cuenta() ||
            guardada.oauth2.client_id != pantalla.oauth2.client_id)
            texto_ += QStringLiteral(" Pulse «Guardar cambios» para enviar con esta cuenta.");
    }
    m_linea_oauth2->mostrar(texto_, exito ? TIPO_EXITO : TIPO_ERROR);
    // Re-emitted with the full message shown, save hint included.
    Q_EMIT sesion_oauth2_terminada(exito, texto_);
}

void VistaAjustes::cerrar_sesion_oauth2() {
    // Signs out the account of the screen's settings, saved or not; with no account there is
    // nothing to sign out.
    const ConfigSMTP smtp = smtp_en_pantalla();
    if (smtp.cuenta().isEmpty()) return;
    ServicioOAuth2(smtp).cerrar_sesion();
    m_cerrar_sesion->setEnabled(false);
    m_linea_oauth2->mostrar(QStringLiteral("Se cerró la sesión de %1.").arg(smtp.cuenta()), TIPO_EXITO);
}

void VistaAjustes::olvidar_password() {
    const QString cuenta = cuenta_password();
    if (cuenta.isEmpty()) return;
    // Deleted under the server on screen and cuenta_password(), the same key guardar() uses for a
    // password typed with those values.
    SettingsService().borrar_password(smtp_en_pantalla(), cuenta);
    m_password->clear();
    m_password->setPlaceholderText(PLACEHOLDER_SIN_GUARDAR);
    m_mensaje->mostrar(QStringLiteral("Se borró la contraseña guardada de %1.").arg(cuenta), TIPO_EXITO);
}

// ---------------------------------------------------------------- signature

void VistaAjustes::pintar_firma() {
    const Firma f = FirmaService().cargar();
    {
        // Blocked so that showing the stored state does not call al_marcar_firma and save it
        // again.
        const QSignalBlocker b(m_firma_activa);
        m_firma_activa->setChecked(f.activa);
    }
    // Resets the width field to the stored width each time the signature is repainted.
    m_firma_ancho->setValue(f.ancho_max);
    // Cleared first: a QLabel shows either a pixmap or text, and the branches below set one or the
    // other.
    m_firma_vista->setPixmap(QPixmap());
    if (!f.ruta || !QFileInfo::exists(*f.ruta)) {
        m_firma_vista->setText(QStringLiteral("  Sin imagen de firma configurada."));
        m_firma_detalle->setText(
            QStringLiteral("Elija una imagen PNG, JPG o GIF. Se guardará en la carpeta de datos, así "
                           "que actualizar el programa no la borra."));
        return;
    }
    QImageReader lector(*f.ruta);
    // Honors the orientation recorded in the image, so a rotated photo is previewed upright.
    lector.setAutoTransform(true);
    const QImage imagen = lector.read();
    if (imagen.isNull()) {
        m_firma_vista->setText(QStringLiteral("  No se pudo leer la imagen."));
        m_firma_detalle->setText(QDir::toNativeSeparators(*f.ruta));
        return;
    }
    // Never enlarged: a 1200 px image is previewed at 560 px, a 300 px one stays at 300 px. The
    // details line still gives the real size.
    const int ancho = std::min(imagen.width(), ANCHO_VISTA_FIRMA);
    m_firma_vista->setPixmap(QPixmap::fromImage(imagen.scaledToWidth(ancho, Qt::SmoothTransformation)));
    const QString estado = f.activa ? QStringLiteral("se incluye") : QStringLiteral("desactivada, no se incluye");
    m_firma_detalle->setText(QStringLiteral("%1  ·  %2×%3 px  ·  %4 KB  ·  %5")
                                 .arg(f.nombre(), QString::number(imagen.width()), QString::number(imagen.height()),
                                      kb(QFileInfo(*f.ruta).size()), estado));
}

void VistaAjustes::al_marcar_firma(bool activa) {
    // Saved at once, independent of «Guardar cambios».
    FirmaService().activar(activa);
    pintar_firma();
    m_mensaje->mostrar(activa ? QStringLiteral("La firma se incluirá en los correos.")
                              : QStringLiteral("La firma queda desactivada. La imagen se conserva por si la vuelve a "
                                               "activar."),
                       TIPO_EXITO);
}

void VistaAjustes::cambiar_firma() {
    const QString origen = dialogos().abrir_archivo(this, QStringLiteral("Elegir la imagen del pie de página"),
                                                    QString(), QStringLiteral("Imágenes (*.png *.jpg *.jpeg *.gif)"));
    if (origen.isEmpty()) return;
    try {
        // FirmaService copies the chosen file into the program's data. A signature error has its
        // own message; any other failure is shown as a copy failure.
        FirmaService().establecer(origen);
    } catch (const ErrorFirma& e) {
        m_mensaje->mostrar(e.mensaje(), TIPO_ERROR);
        return;
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo copiar la imagen: ") + mensaje_de(e), TIPO_ERROR);
        return;
    }
    pintar_firma();
    m_mensaje->mostrar(QStringLiteral("Firma actualizada."), TIPO_EXITO);
}

void VistaAjustes::quitar_firma() {
    if (!dialogos().preguntar(
            this, QStringLiteral("Quitar la firma"),
            QStringLiteral("Los correos dejarán de llevar el pie de página.\n\nLa imagen no se borra: "
                           "puede volver a activarla cuando quiera. ¿Continuar?"),
            {QStringLiteral("Quitar la firma"), QStringLiteral("Cancelar")}))
        return;
    // Only switches the signature off; the image stays in place, as the question says.
    FirmaService().quitar();
    pintar_firma();
    m_mensaje->mostrar(QStringLiteral("Los correos ya no llevarán firma."), TIPO_EXITO);
}

// ---------------------------------------------------------------- notice

void VistaAjustes::pintar_aviso() {
    const Aviso a = AvisoService().cargar();
    {
        const QSignalBlocker b(m_aviso_activo);
        // Blocked so that repainting does not call al_marcar_aviso and save the state again.
        m_aviso_activo->setChecked(a.activo);
    }
    // Overwrites the title and body with the stored notice; callers that must keep unsaved text
    // restore it afterwards.
    m_aviso_titulo->setText(a.titulo);
    m_aviso_texto->setPlainText(a.texto);
    // Words are runs of non-whitespace: "Uno  dos\n\ntres" counts 3.
    const qsizetype palabras = a.texto.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    m_aviso_detalle->setText(
        QStringLiteral("%1 párrafo(s) · %2 palabras · %3 · %4")
            .arg(QString::number(a.parrafos().size()), QString::number(palabras),
                 a.es_el_de_fabrica() ? QStringLiteral("texto original") : QStringLiteral("texto editado"),
                 a.activo ? QStringLiteral("se incluye") : QStringLiteral("desactivado, no se incluye")));
}

void VistaAjustes::al_marcar_aviso(bool activo) {
    AvisoService().activar(activo);
    // The box is saved at once; a text being edited stays on screen, unsaved.
    const QString titulo = m_aviso_titulo->text();
    const QString texto_ = m_aviso_texto->toPlainText();
    pintar_aviso();
    m_aviso_titulo->setText(titulo);
    // Rewritten only when it changed, so an untouched editor keeps its cursor and undo history.
    if (m_aviso_texto->toPlainText() != texto_) m_aviso_texto->setPlainText(texto_);
    m_mensaje->mostrar(activo ? QStringLiteral("El aviso se incluirá al final de los correos.")
                              : QStringLiteral("El aviso queda desactivado. El texto se conserva."),
                       TIPO_EXITO);
}

void VistaAjustes::guardar_aviso() {
    const QString titulo = m_aviso_titulo->text().trimmed();
    const QString texto = m_aviso_texto->toPlainText().trimmed();
    // An empty notice is refused here as well; the check box is the way to leave it out.
    if (titulo.isEmpty() && texto.isEmpty()) {
        m_mensaje->mostrar(
            QStringLiteral("El aviso está vacío. Escriba el texto o desactívelo con la casilla de arriba."),
            TIPO_AVISO);
        return;
    }
    AvisoService().guardar(titulo, texto, m_aviso_activo->isChecked());
    pintar_aviso();
    // Only the notice part of the reference moves; other unsaved fields still count as changes.
    m_referencia_aviso = huella_aviso(m_aviso_titulo->text(), m_aviso_texto->toPlainText());
    m_mensaje->mostrar(QStringLiteral("Aviso de confidencialidad guardado."), TIPO_EXITO);
}

void VistaAjustes::restaurar_aviso() {
    if (!dialogos().preguntar(this, QStringLiteral("Restaurar el aviso"),
                              QStringLiteral("Se perderán los cambios que haya hecho al texto y volverá el que trae el "
                                             "programa. ¿Continuar?"),
                              {QStringLiteral("Restaurar"), QStringLiteral("Cancelar")}))
        return;
    // The restored factory text is both stored and shown, so the notice reference equals the
    // screen again.
    AvisoService().restaurar();
    pintar_aviso();
    m_referencia_aviso = huella_aviso(m_aviso_titulo->text(), m_aviso_texto->toPlainText());
    m_mensaje->mostrar(QStringLiteral("Se restauró el texto original del aviso."), TIPO_EXITO);
}

// ---------------------------------------------------------------- configuration copy

void VistaAjustes::exportar_configuracion() {
    // The file dialog proposes the suggested package name inside the exports folder.
    const QString propuesta = QDir(exports_dir()).filePath(paquete_configuracion::nombre_sugerido());
    const QString destino =
        dialogos().guardar_archivo(this, QStringLiteral("Guardar la configuración"), propuesta, FILTRO_CONFIGURACION);
    if (destino.isEmpty()) return;
    QString ruta;
    try {
        // The message uses the path returned by exportar, which may differ from the one picked in
        // the dialog.
        ruta = paquete_configuracion::exportar(destino);
    } catch (const std::exception& e) {
        m_linea_copia->mostrar(QStringLiteral("No se pudo exportar: ") + mensaje_de(e), TIPO_ERROR);
        return;
    }
    m_linea_copia->mostrar(
        QStringLiteral("Configuración guardada en %1 (%2 KB). Recuerde que la contraseña no va dentro.")
            .arg(QDir::toNativeSeparators(ruta), kb(QFileInfo(ruta).size())),
        TIPO_EXITO);
}

void VistaAjustes::importar_configuracion() {
    const QString origen = dialogos().abrir_archivo(this, QStringLiteral("Elegir el archivo de configuración"),
                                                    exports_dir(), FILTRO_CONFIGURACION);
    if (origen.isEmpty()) return;
    ConfiguracionImportada paquete;
    try {
        // Only a configuration error is caught and shown at this step.
        paquete = paquete_configuracion::leer(origen);
    } catch (const ErrorConfiguracion& e) {
        m_linea_copia->mostrar(e.mensaje(), TIPO_ERROR);
        return;
    }

    QStringList lineas;
    for (const QString& entrada : paquete.resumen()) lineas << QStringLiteral("  •  ") + entrada;
    const QString origen_paquete =
        paquete.generado_por.isEmpty() ? QStringLiteral("otro equipo") : paquete.generado_por;
    const QString cuando =
        paquete.generado_en.isEmpty() ? QStringLiteral("fecha desconocida") : paquete.generado_en.left(10);
    QString otro_servidor;
    // Compared with the settings stored now, not the screen. The warning appears only when the
    // package names a different server.
    if (paquete.smtp && !mismo_servidor(SettingsService().cargar().smtp, *paquete.smtp))
        otro_servidor =
            QStringLiteral(
                "\n\nEl correo saldrá por otro servidor (%1:%2, %3): la contraseña o la sesión guardadas "
                "para el servidor actual no se usarán con él.")
                .arg(paquete.smtp->host, QString::number(paquete.smtp->puerto), texto(paquete.smtp->modo()));
    const QString pregunta =
        QStringLiteral("El archivo lo generó %1 el %2.").arg(origen_paquete, cuando) +
        QStringLiteral("\n\nSe sobrescribirá lo siguiente:\n\n") + lineas.join(QLatin1Char('\n')) + otro_servidor +
        QStringLiteral(
            "\n\nLa contraseña del correo NO viene en el archivo: habrá que capturarla y probar la "
            "conexión.\n\n¿Continuar?");
    if (!dialogos().preguntar(this, QStringLiteral("Importar la configuración"), pregunta,
                              {QStringLiteral("Importar"), QStringLiteral("Cancelar")}))
        return;

    QStringList aplicado;
    try {
        // The package is read and shown in full before anything is written, and it is applied only
        // after the user confirms.
        aplicado = paquete_configuracion::aplicar(paquete);
    } catch (const std::exception& e) {
        m_linea_copia->mostrar(QStringLiteral("Falló la importación: ") + mensaje_de(e), TIPO_ERROR);
        return;
    }
    // Reloads the screen from the newly stored settings. This also takes a new reference, so the
    // import does not count as an unsaved change.
    cargar();
    QString falta;
    const QString usuario = paquete.smtp ? paquete.smtp->usuario : QString();
    // After an import, what may be missing on this computer is checked: the OAuth2 session for an
    // OAuth2 account, or the stored password under the imported server and user.
    if (paquete.smtp && paquete.smtp->usa_oauth2()) {
        // No session travels either: the account signs in once on this computer.
        if (!paquete.smtp->cuenta().isEmpty() &&
            !SettingsService().consultar_sesion_oauth2(paquete.smtp->cuenta()).password)
            falta = QStringLiteral(" Falta iniciar sesión con la cuenta %1.").arg(paquete.smtp->cuenta());
    } else if (!usuario.isEmpty()) {
        const LecturaPassword lectura = SettingsService().consultar_password(*paquete.smtp, usuario);
        if (lectura.almacen_fallo())
            falta = QLatin1Char(' ') + lectura.mensaje();
        else if (!lectura.password)
            falta = QLatin1Char(' ') + falta_password(*paquete.smtp);
    }
    // Shown as a warning whenever a session or password is still missing, otherwise as success.
    m_linea_copia->mostrar(
        QStringLiteral("Se importó: ") + aplicado.join(QStringLiteral("; ")) + QLatin1Char('.') + falta,
        falta.isEmpty() ? TIPO_EXITO : TIPO_AVISO);
}

// ---------------------------------------------------------------- maintenance

void VistaAjustes::respaldar_base() {
    try {
        // A failure of respaldar() is reported on the screen's message line instead of
        // propagating.
        const QString ruta = respaldar();
        m_mensaje->mostrar(QStringLiteral("Respaldo creado en %1").arg(QDir::toNativeSeparators(ruta)), TIPO_EXITO);
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo respaldar: ") + mensaje_de(e), TIPO_ERROR);
    }
}

void VistaAjustes::limpiar_cache() {
    if (!dialogos().preguntar(this, QStringLiteral("Limpiar caché"),
                              QStringLiteral("Se borrará lo que la aplicación recuerda de los PDFs ya leídos. Los "
                                             "archivos no se tocan. ¿Continuar?"),
                              {QStringLiteral("Limpiar"), QStringLiteral("Cancelar")}))
        return;
    // Only the table of parsed-document data is emptied inside one database session; the PDF files
    // are not touched.
    session_scope([](Sesion& s) { DocumentoRepo(s).limpiar(); });
    m_mensaje->mostrar(QStringLiteral("Caché de documentos vaciada."), TIPO_EXITO);
}

void VistaAjustes::abrir_carpeta_datos() {
    QString carpeta;
    try {
        // data_home() is called inside the try, so a failure to resolve the folder is reported
        // instead of propagating.
        carpeta = data_home();
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo abrir la carpeta: ") + mensaje_de(e), TIPO_ERROR);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(carpeta)))
        m_mensaje->mostrar(QStringLiteral("No se pudo abrir la carpeta: el sistema no tiene un programa para abrir %1.")
                               .arg(QDir::toNativeSeparators(carpeta)),
                           TIPO_ERROR);
}

}  // namespace tessivo::ui
