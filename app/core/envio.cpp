#include "app/core/envio.h"

#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/oauth2.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/log.h"
#include "app/mailer/smtp.h"
#include "app/texto/texto.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <set>

namespace tessivo {

namespace {

constexpr const char* LOGGER = "envio";
const QString SEPARADOR = QStringLiteral(", ");

std::optional<QString> no_vacio(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

QString texto_destinatario(const FilaValidacion& fila) {
    return fila.razon_social + QStringLiteral(" <") + fila.correos.join(SEPARADOR) + QStringLiteral(">");
}

// Batches being sent by this process.
std::mutex g_mutex_en_curso;
std::set<std::int64_t> g_en_curso;

class LoteEnCurso {
public:
    explicit LoteEnCurso(std::int64_t id) : m_id(id) {
        std::lock_guard<std::mutex> bloqueo(g_mutex_en_curso);
        g_en_curso.insert(m_id);
    }
    ~LoteEnCurso() {
        std::lock_guard<std::mutex> bloqueo(g_mutex_en_curso);
        g_en_curso.erase(m_id);
    }
    LoteEnCurso(const LoteEnCurso&) = delete;
    LoteEnCurso& operator=(const LoteEnCurso&) = delete;

private:
    std::int64_t m_id;
};

EnvioAdjunto adjunto_registrado(const QString& ruta, const QString& nombre) {
    EnvioAdjunto a;
    a.nombre_archivo = nombre;
    a.ruta = ruta;
    const QFileInfo info(ruta);
    a.tamano_bytes = info.isFile() ? info.size() : 0;
    return a;
}

// Every file the message carried: the row's documents under their kind, then
// the extra files under the kind DESCONOCIDO (no document slot has it), so a
// resend can tell them apart and attach the extras again.
std::vector<EnvioAdjunto> adjuntos_registrados(const FilaValidacion& fila) {
    std::vector<EnvioAdjunto> r;
    for (const auto& [tipo, estado] : fila.documentos) {
        if (!estado.documento) continue;
        const DocumentoParseado& doc = *estado.documento;
        EnvioAdjunto a = adjunto_registrado(doc.ruta, nombre_adjunto(tipo, doc));
        a.hash_sha256 = no_vacio(doc.hash_sha256);
        a.tipo_doc = texto(tipo);
        a.fecha_doc = doc.fecha_emision;
        a.origen = texto(estado.origen);
        r.push_back(std::move(a));
    }
    for (const QString& extra : fila.extras) {
        EnvioAdjunto a = adjunto_registrado(extra, QFileInfo(extra).fileName());
        try {
            a.hash_sha256 = hash_archivo(extra);
        } catch (const std::exception&) {
            // Unreadable now: the row keeps no digest.
        }
        a.tipo_doc = texto(TipoDoc::DESCONOCIDO);
        a.origen = texto(OrigenAdjunto::MANUAL);
        r.push_back(std::move(a));
    }
    return r;
}

// The refused recipients in the order they were given to the server (To, Cc, Bcc).
std::vector<std::pair<QString, QString>> rechazados_en_orden(const FilaValidacion& fila,
                                                             const std::map<QString, QString>& rechazados) {
    std::vector<std::pair<QString, QString>> r;
    std::set<QString> vistos;
    for (const QStringList* lista : {&fila.correos, &fila.cc, &fila.cco})
        for (const QString& d : *lista) {
            const auto it = rechazados.find(d);
            if (it != rechazados.end() && vistos.insert(d).second) r.emplace_back(d, it->second);
        }
    for (const auto& [d, respuesta] : rechazados)
        if (vistos.insert(d).second) r.emplace_back(d, respuesta);
    return r;
}

// The item of one prepared message as planned: everything it is going to
// carry, still PENDIENTE.
EnvioItem item_planeado(std::int64_t envio_id, const PreparadoEnvio& p) {
    EnvioItem it;
    it.envio_id = envio_id;
    it.cliente_id = p.fila.cliente_id;
    it.rfc = no_vacio(p.fila.rfc);
    it.razon_social = no_vacio(p.fila.razon_social);
    it.destinatarios = p.fila.correos.join(SEPARADOR);
    it.cc = p.fila.cc.join(SEPARADOR);
    it.cco = p.fila.cco.join(SEPARADOR);
    it.asunto_final = p.asunto;
    it.cuerpo_final = p.cuerpo;
    it.estado = texto(EstadoItem::PENDIENTE);
    it.reenvio_de = p.fila.reenvia_item;
    return it;
}

[[noreturn]] void lote_desaparecido(std::int64_t envio_id) {
    throw ErrorBaseDatos(QStringLiteral("El lote %1 ya no está en el historial; el envío se detuvo para no mandar "
                                        "correos sin registro.")
                             .arg(envio_id));
}

// The batch row, its omitted items and its whole plan: one PENDIENTE item
// per message to send, with its recipients and attachments, so that a run
// cut short (even by a kill) leaves the messages not yet sent on record.
// One unit of work; returns the batch id and the planned items' ids.
std::pair<std::int64_t, std::vector<qint64>> crear_registro(const std::optional<Plantilla>& plantilla, TipoEnvio tipo,
                                                            const std::optional<QString>& periodo,
                                                            const QString& remitente,
                                                            const std::vector<FilaValidacion>& omitidos,
                                                            const std::vector<PreparadoEnvio>& preparados, size_t n) {
    return session_scope([&](Sesion& s) {
        std::optional<Plantilla> guardada;
        if (plantilla && plantilla->id != 0) guardada = PlantillaRepo(s).por_id(plantilla->id);
        EnvioRepo repo(s);
        Envio e;
        if (guardada) {
            e = repo.crear(guardada, texto(tipo), periodo, remitente);
        } else if (plantilla) {
            // Not stored (or deleted meanwhile): keep its name, refer to no row.
            Plantilla suelta = *plantilla;
            suelta.id = 0;
            e = repo.crear(&suelta, texto(tipo), periodo, remitente);
        } else {
            e = repo.crear(static_cast<const Plantilla*>(nullptr), texto(tipo), periodo, remitente);
        }
        for (const FilaValidacion& f : omitidos) {
            EnvioItem it;
            it.envio_id = e.id;
            it.cliente_id = f.cliente_id;
            it.rfc = no_vacio(f.rfc);
            it.razon_social = no_vacio(f.razon_social);
            it.destinatarios = f.correos.join(SEPARADOR);
            it.cc = f.cc.join(SEPARADOR);
            it.cco = f.cco.join(SEPARADOR);
            it.estado = texto(EstadoItem::OMITIDO);
            const QString motivo = f.motivo_bloqueo();
            it.error = motivo.isEmpty() ? QStringLiteral("Omitido por el usuario") : motivo;
            repo.agregar_item(it);
        }
        std::vector<qint64> ids;
        ids.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            EnvioItem it = item_planeado(e.id, preparados[i]);
            it.adjuntos = adjuntos_registrados(preparados[i].fila);
            ids.push_back(repo.agregar_item(it).id);
        }
        repo.actualizar_totales(e.id);
        return std::make_pair(static_cast<std::int64_t>(e.id), std::move(ids));
    });
}

// The planned item goes to its final state, with everything the server
// said; the batch's totals follow in the same unit of work, so the history
// is true at every moment, also after a crash. A delivered resend marks the
// message it sends again as delivered in its own batch.
void registrar_item(std::int64_t envio_id, qint64 item_id, const PreparadoEnvio& p, const correo::ResultadoEnvio& r,
                    const QString& error) {
    EnvioItem it = item_planeado(envio_id, p);
    it.id = item_id;
    it.intentos = r.intentos;
    // A message refused for some recipients has reached the others: its
    // Message-ID and the refusals stay with the item.
    it.message_id = r.message_id;
    if (r.exito) {
        it.estado = texto(EstadoItem::ENVIADO);
        it.enviado_en = QDateTime::currentDateTime();
    } else {
        it.estado = texto(EstadoItem::ERROR);
        it.error = error;
        if (r.rechazados) it.fijar_rechazados(rechazados_en_orden(p.fila, *r.rechazados));
    }
    session_scope([&](Sesion& s) {
        EnvioRepo repo(s);
        // A failed resend of a message that another resend has delivered
        // meanwhile needs nothing more, like the rest of its kin.
        if (!r.exito && it.reenvio_de)
            if (const auto ya = repo.entregado_en_familia(item_id)) {
                it.reenviado_lote = ya->first;
                it.reenviado_en = ya->second;
            }
        if (!repo.actualizar_item(it)) lote_desaparecido(envio_id);
        if (r.exito && it.reenvio_de) repo.marcar_reenviado(item_id, envio_id, *it.enviado_en);
        repo.actualizar_totales(envio_id);
    });
}

// A resend whose message was delivered meanwhile (an earlier resend of the
// same failed item): left out with the reason, never sent twice.
void registrar_ya_entregado(std::int64_t envio_id, qint64 item_id, const PreparadoEnvio& p, qint64 lote,
                            const QDateTime& cuando) {
    EnvioItem it = item_planeado(envio_id, p);
    it.id = item_id;
    it.estado = texto(EstadoItem::OMITIDO);
    it.error = QStringLiteral("Ya se entregó en el lote %1 el %2; no se envía de nuevo.")
                   .arg(QString::number(lote), cuando.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    session_scope([&](Sesion& s) {
        EnvioRepo repo(s);
        if (!repo.actualizar_item(it)) lote_desaparecido(envio_id);
        repo.actualizar_totales(envio_id);
    });
}

// Just before a message is handed to the server. A resend whose message has
// been delivered meanwhile gives the batch and time of that delivery and is
// not marked. The batch row gone (deleted) stops the run.
std::optional<std::pair<qint64, QDateTime>> marcar_entregando(std::int64_t envio_id, qint64 item_id,
                                                              const PreparadoEnvio& p) {
    return session_scope([&](Sesion& s) -> std::optional<std::pair<qint64, QDateTime>> {
        EnvioRepo repo(s);
        if (p.fila.reenvia_item)
            if (auto ya = repo.entregado_en_familia(item_id)) return ya;
        if (!repo.marcar_entregando(item_id)) lote_desaparecido(envio_id);
        return std::nullopt;
    });
}

// Counts the outcome of message `i`, records it and reports it. Returns the
// error text stored (empty on success).
QString registrar(ResumenEnvio& resumen, size_t i, qint64 item_id, const PreparadoEnvio& p,
                  const correo::ResultadoEnvio& r, const SendService::ProgresoLote& progreso) {
    QString error;
    if (r.exito) {
        ++resumen.exitosos;
    } else {
        ++resumen.fallidos;
        error = r.error.value_or(QString());
        if (error.isEmpty()) error = QStringLiteral("Error");
        resumen.errores.emplace_back(p.fila.rfc, error);
    }
    registrar_item(*resumen.envio_id, item_id, p, r, error);
    if (progreso)
        progreso(ProgresoEnvio{static_cast<int>(i + 1),
                               resumen.total,
                               texto_destinatario(p.fila),
                               r.exito ? EstadoItem::ENVIADO : EstadoItem::ERROR,
                               error,
                               {}});
    return error;
}

// End time, cancellation flag and totals; the omitted count goes back to the summary.
void cerrar_registro(ResumenEnvio& resumen) {
    if (!resumen.envio_id) return;
    session_scope([&](Sesion& s) {
        EnvioRepo repo(s);
        std::optional<Envio> e = repo.por_id(*resumen.envio_id);
        if (!e) return;  // deleted while the batch ran
        e->terminado_en = QDateTime::currentDateTime();
        e->cancelado = resumen.cancelado;
        repo.recalcular_totales(*e);
        repo.actualizar(*e);
        resumen.omitidos = e->omitidos;
    });
}

// The message of one prepared row, from the configured sender.
correo::Mensaje mensaje_de(const PreparadoEnvio& p, const ConfigSMTP& smtp) {
    correo::Mensaje m;
    m.para = p.fila.correos;
    m.cc = p.fila.cc;
    m.cco = p.fila.cco;
    m.asunto = p.asunto;
    m.cuerpo_html = p.cuerpo;
    m.adjuntos = p.adjuntos;
    m.firma = p.firma;
    if (p.firma) m.firma_cid = QString::fromLatin1(firma::CID_FIRMA);
    m.remitente = smtp.remitente;
    m.nombre_remitente = smtp.nombre_visible;
    m.responder_a = smtp.responder_a;
    return m;
}

// For the log: why a message's outcome stops the batch.
QString por_que_se_detiene(const correo::ResultadoEnvio& r) {
    if (r.login_rechazado) return QStringLiteral("el servidor rechazó el usuario o la contraseña.");
    if (r.certificado_rechazado) return QStringLiteral("el certificado del servidor no se pudo verificar.");
    if (r.sin_cifrado) return QStringLiteral("la conexión no está cifrada y no se inició sesión.");
    return QStringLiteral("la cuenta alcanzó su límite de envío.");
}

}  // namespace

QString ResumenEnvio::motivo_detencion() const {
    if (login_rechazado && con_cuenta_oauth2)
        return QStringLiteral(
            "El envío se detuvo porque el servidor rechazó el inicio de sesión de la cuenta; los correos que "
            "faltaban quedaron como fallidos sin intentarse. Inicie sesión de nuevo en Ajustes y use «Reenviar "
            "solo los fallidos» en el Historial.");
    if (login_rechazado)
        return QStringLiteral(
            "El envío se detuvo porque el servidor rechazó el usuario o la contraseña; los correos "
            "que faltaban quedaron como fallidos sin intentarse. Corrija el acceso en Ajustes y use "
            "«Reenviar solo los fallidos» en el Historial.");
    if (certificado_rechazado)
        return QStringLiteral(
                   "El envío se detuvo porque no se pudo verificar el certificado del servidor; los correos que "
                   "faltaban quedaron como fallidos sin intentarse. Revise el servidor en Ajustes o pida a su "
                   "proveedor un certificado válido, y use «Reenviar solo los fallidos» en el Historial. Detalle: %1")
            .arg(error_detencion);
    if (sin_cifrado)
        return QStringLiteral(
            "El envío se detuvo antes de iniciar sesión porque la conexión con el servidor no está cifrada y la "
            "contraseña o el acceso de la cuenta se habrían podido leer en el camino; los correos que faltaban "
            "quedaron como fallidos sin intentarse. Elija STARTTLS o SSL en Ajustes y use «Reenviar solo los fallidos» "
            "en el Historial.");
    if (limite_agotado)
        return QStringLiteral(
            "El envío se detuvo porque el servidor indico que la cuenta alcanzó su límite de envío; "
            "los correos que faltaban quedaron como fallidos sin intentarse. Cuando el límite se "
            "restablezca, use «Reenviar solo los fallidos» en el Historial.");
    return {};
}

bool lote_en_curso(std::int64_t envio_id) {
    std::lock_guard<std::mutex> bloqueo(g_mutex_en_curso);
    return g_en_curso.count(envio_id) > 0;
}

QString etiqueta_adjunto(TipoDoc tipo) { return QString::fromUtf8(descriptor(tipo).prefijo_adjunto); }

QString nombre_adjunto(TipoDoc tipo, const QString& rfc, const std::optional<QDate>& fecha_emision) {
    QStringList partes{etiqueta_adjunto(tipo)};
    if (!rfc.isEmpty()) partes << rfc;
    if (fecha_emision && fecha_emision->isValid()) partes << fecha_emision->toString(QStringLiteral("yyyyMM"));
    return partes.join(QLatin1Char('_')) + QStringLiteral(".pdf");
}

QString nombre_adjunto(TipoDoc tipo, const DocumentoParseado& documento) {
    // The RFC printed in the document, never the recipient's: a file of
    // another taxpayer that the user chose to send still says whose it is.
    const QString rfc = documento.rfc ? normalizar_rfc(*documento.rfc).value_or(QString()) : QString();
    return nombre_adjunto(tipo, rfc, documento.fecha_emision);
}

QStringList PreparadoEnvio::advertencias() const {
    QStringList r;
    if (!sin_documento.empty()) {
        QStringList tipos;
        for (TipoDoc t : sin_documento) tipos << etiqueta_corta(t);
        r << QStringLiteral("Sale sin %1, aunque la plantilla lo nombra.").arg(tipos.join(QStringLiteral(", ")));
    }
    if (!variables_vacias.isEmpty())
        r << QStringLiteral("Variables vacías en el texto: %1.").arg(variables_vacias.join(QStringLiteral(", ")));
    for (const auto& [tipo, estado] : fila.documentos)
        if (const auto otro = estado.rfc_ajeno(fila.rfc))
            r << QStringLiteral("%1 adjunto es del RFC %2, no de %3 (confirmado por usted).")
                     .arg(etiqueta_corta(tipo), *otro, fila.rfc);
    return r;
}

qint64 PreparadoEnvio::tamano_bytes() const {
    qint64 total = 0;
    for (const correo::Adjunto& a : adjuntos) total += a.tamano();
    if (firma) total += firma->tamano();
    return total;
}

SendService::SendService(std::optional<Ajustes> ajustes, std::optional<TemplateService> plantillas)
    : m_ajustes(ajustes ? std::move(*ajustes) : SettingsService().cargar()),
      m_plantillas(plantillas ? std::move(*plantillas) : TemplateService()) {}

std::vector<PreparadoEnvio> SendService::preparar(const std::vector<FilaValidacion>& filas, const Plantilla& plantilla,
                                                  const std::optional<QDate>& periodo, bool incluir_omitidos) const {
    const ConfigSMTP& smtp = m_ajustes.smtp;
    const QString remitente = smtp.nombre_visible.isEmpty() ? smtp.remitente : smtp.nombre_visible;

    const Firma firma = FirmaService().cargar();
    const bool con_firma = plantilla.incluir_firma && firma.disponible();
    const QString cierre = (con_firma ? html_para_correo(firma) : QString()) + html(AvisoService().cargar());
    std::optional<correo::Adjunto> adjunto_firma;
    if (con_firma) adjunto_firma = correo::Adjunto(*firma.ruta, firma.nombre());

    std::vector<PreparadoEnvio> r;
    for (const FilaValidacion& fila : filas) {
        if (!fila.enviable() && !incluir_omitidos) continue;
        DocumentosContexto documentos;
        for (const auto& [tipo, estado] : fila.documentos) documentos[tipo] = estado.documento;
        const ContextoPlantilla contexto = m_plantillas.construir_contexto(fila.rfc, fila.razon_social, {}, periodo,
                                                                           documentos, std::nullopt, remitente);
        std::set<QString> vacias;
        auto [asunto, cuerpo] = m_plantillas.renderizar_plantilla(plantilla, contexto, {}, &vacias);

        PreparadoEnvio p;
        p.fila = fila;
        p.asunto = std::move(asunto);
        p.cuerpo = cuerpo + cierre;
        for (const auto& [tipo, estado] : fila.documentos) {
            if (!estado.documento) continue;
            p.adjuntos.emplace_back(estado.documento->ruta, nombre_adjunto(tipo, *estado.documento));
        }
        for (const QString& extra : fila.extras) p.adjuntos.emplace_back(extra, QFileInfo(extra).fileName());
        p.firma = adjunto_firma;
        p.sin_documento = fila.faltantes();
        for (const QString& v : vacias) p.variables_vacias << v;
        r.push_back(std::move(p));
    }
    return r;
}

QStringList SendService::avisos_previos(const std::vector<PreparadoEnvio>& preparados) const {
    const LimitesEnvio& l = m_ajustes.limites;
    QStringList avisos;
    const double limite = l.aviso_tamano_mb * 1024.0 * 1024.0;
    const auto pesados = std::count_if(preparados.begin(), preparados.end(), [&](const PreparadoEnvio& p) {
        return static_cast<double>(p.tamano_bytes()) > limite;
    });
    if (pesados > 0)
        avisos << QStringLiteral("%1 correo(s) superan %2 MB de adjuntos y podrían ser rechazados por el servidor.")
                      .arg(pesados)
                      .arg(qRound(l.aviso_tamano_mb));
    const auto n = static_cast<qint64>(preparados.size());
    if (n > l.tope_por_lote)
        avisos << QStringLiteral("El lote tiene %1 correos y el tope configurado es %2. Solo se enviarán los primeros.")
                      .arg(n)
                      .arg(l.tope_por_lote);
    if (const PresetProveedor& p = preset(m_ajustes.smtp.proveedor); p.por_dia > 0) {
        // The count itself, not what the remainder implies: it may already be past the cap.
        const qint64 hoy = enviados_hoy();
        const qint64 con_lote = hoy + std::min<qint64>(n, std::max(0, l.tope_por_lote));
        if (con_lote > p.por_dia)
            avisos << QStringLiteral(
                          "Hoy ya se enviaron %1 correos desde esta cuenta; con este lote serían %2 y el "
                          "límite de %3 es %4 por día.")
                          .arg(QString::number(hoy), QString::number(con_lote), QString::fromUtf8(p.nombre),
                               QString::number(p.por_dia));
    }
    const auto sin_documentos = std::count_if(preparados.begin(), preparados.end(),
                                              [](const PreparadoEnvio& p) { return !p.sin_documento.empty(); });
    if (sin_documentos > 0)
        avisos << (sin_documentos == 1
                       ? QStringLiteral("1 correo sale sin alguno de los documentos que nombra la plantilla.")
                       : QStringLiteral("%1 correos salen sin alguno de los documentos que nombra la plantilla.")
                             .arg(sin_documentos));
    const auto con_vacias = std::count_if(preparados.begin(), preparados.end(),
                                          [](const PreparadoEnvio& p) { return !p.variables_vacias.isEmpty(); });
    if (con_vacias > 0)
        avisos << (con_vacias == 1 ? QStringLiteral("1 correo tiene variables vacías en su texto.")
                                   : QStringLiteral("%1 correos tienen variables vacías en su texto.").arg(con_vacias));
    if (l.pausa_segundos < 2.0 && n > 30)
        avisos << QStringLiteral(
            "Con una pausa menor a 2 segundos es fácil topar con el límite de Office 365 (~30 mensajes por minuto).");
    return avisos;
}

std::unique_ptr<correo::SMTPClient> SendService::cliente_smtp(const std::optional<QString>& password) const {
    const ConfigSMTP& smtp = m_ajustes.smtp;
    QString clave;
    if (password)
        clave = *password;
    else if (!smtp.usa_oauth2() && !smtp.usuario.isEmpty())
        clave = SettingsService().leer_password(smtp, smtp.usuario).value_or(QString());
    // With OAuth2 the token is renewed here, before anything is recorded or
    // sent: a session that is over stops the run with the sign-in message.
    return crear_cliente_smtp(smtp, clave, m_autoridades);
}

correo::ResultadoEnvio SendService::enviar_prueba(const PreparadoEnvio& preparado,
                                                  const std::optional<QString>& password) const {
    const ConfigSMTP& smtp = m_ajustes.smtp;
    std::unique_ptr<correo::SMTPClient> cliente;
    try {
        cliente = cliente_smtp(password);
    } catch (const ErrorOAuth2& e) {
        correo::ResultadoEnvio r;
        r.error = e.mensaje();
        r.login_rechazado = true;
        return r;
    }
    correo::Mensaje m = mensaje_de(preparado, smtp);
    m.para = QStringList{smtp.remitente};
    m.cc.clear();
    m.cco.clear();
    m.asunto = QStringLiteral("[PRUEBA] ") + m.asunto;
    // One attempt: a server that asks to slow down gets its answer shown, not minutes of waiting.
    cliente->al_esperar([](double, const QString&) { return false; });
    correo::ResultadoEnvio r = cliente->enviar(std::move(m), 0, 0);
    cliente->cerrar();
    log::info(LOGGER, r.exito ? QStringLiteral("Correo de prueba enviado a %1.").arg(smtp.remitente)
                              : QStringLiteral("Fallo el correo de prueba a %1.").arg(smtp.remitente));
    return r;
}

double SendService::pausa_efectiva() const {
    const int por_minuto = preset(m_ajustes.smtp.proveedor).por_minuto;
    const double piso = por_minuto > 0 ? 60.0 / por_minuto : 0.0;
    return std::max(m_ajustes.limites.pausa_segundos, piso);
}

qint64 SendService::enviados_hoy() const {
    const QDateTime medianoche(QDate::currentDate(), QTime(0, 0));
    return session_lectura(
        [&](Sesion& s) { return EnvioRepo(s).enviados_desde(m_ajustes.smtp.remitente, medianoche); });
}

std::optional<int> SendService::restante_del_dia() const {
    const int por_dia = preset(m_ajustes.smtp.proveedor).por_dia;
    if (por_dia <= 0) return std::nullopt;
    return static_cast<int>(std::max<qint64>(0, por_dia - enviados_hoy()));
}

void SendService::armar() {
    std::lock_guard<std::mutex> bloqueo(m_mutex);
    m_cancelado.store(false);
}

void SendService::cancelar() {
    {
        std::lock_guard<std::mutex> bloqueo(m_mutex);
        m_cancelado.store(true);
    }
    m_despertar.notify_all();
}

void SendService::pausa(double segundos) {
    using reloj = std::chrono::steady_clock;
    const auto fin =
        reloj::now() + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(segundos));
    const auto paso_maximo = std::chrono::milliseconds(100);
    std::unique_lock<std::mutex> bloqueo(m_mutex);
    while (!m_cancelado.load()) {
        const auto ahora = reloj::now();
        if (ahora >= fin) return;
        const auto paso = std::min<reloj::duration>(fin - ahora, paso_maximo);
        m_despertar.wait_for(bloqueo, paso, [this] { return m_cancelado.load(); });
    }
}

ResumenEnvio SendService::enviar_lote(const std::vector<PreparadoEnvio>& preparados,
                                      const std::optional<Plantilla>& plantilla, TipoEnvio tipo_envio,
                                      const std::optional<QString>& periodo, const std::optional<QString>& password,
                                      const ProgresoLote& progreso, const std::vector<FilaValidacion>& omitidos) {
    const ConfigSMTP& smtp = m_ajustes.smtp;
    const LimitesEnvio& limites = m_ajustes.limites;

    // Raises before the batch is recorded when an OAuth2 session is over.
    const std::unique_ptr<correo::SMTPClient> cliente_lote = cliente_smtp(password);
    correo::SMTPClient& cliente = *cliente_lote;

    const size_t tope = static_cast<size_t>(std::max(0, limites.tope_por_lote));
    size_t n = std::min(preparados.size(), tope);
    // The provider's daily cap caps the batch like the setting does: what
    // does not fit today is left out, unsent and unrecorded.
    if (const std::optional<int> restante = restante_del_dia()) n = std::min(n, static_cast<size_t>(*restante));
    const double entre_mensajes = pausa_efectiva();

    ResumenEnvio resumen;
    resumen.total = static_cast<int>(n);
    resumen.con_cuenta_oauth2 = smtp.usa_oauth2();
    const auto [envio_id, items] =
        crear_registro(plantilla, tipo_envio, periodo, smtp.remitente, omitidos, preparados, n);
    resumen.envio_id = envio_id;
    const LoteEnCurso en_curso(envio_id);
    log::info(LOGGER, QStringLiteral("Lote %1 iniciado: %2 correo(s), %3 omitido(s).")
                          .arg(*resumen.envio_id)
                          .arg(n)
                          .arg(omitidos.size()));

    size_t actual = 0;
    // Waits between attempts are cut short by a cancel; a wait the server
    // asked for is told to the user, since it can last minutes.
    cliente.al_esperar([&](double segundos, const QString& pedido) {
        if (!pedido.isEmpty() && progreso) {
            ProgresoEnvio aviso;
            aviso.indice = static_cast<int>(actual + 1);
            aviso.total = resumen.total;
            aviso.destinatario = texto_destinatario(preparados[actual].fila);
            aviso.aviso = QStringLiteral("El servidor pidió esperar: %1 (nuevo intento en %2 s)")
                              .arg(pedido, QString::number(segundos, 'g', 3));
            progreso(aviso);
        }
        pausa(segundos);
        return !m_cancelado.load();
    });

    std::exception_ptr fallo;
    try {
        for (size_t i = 0; i < n; ++i) {
            if (m_cancelado.load()) {
                resumen.cancelado = true;
                break;
            }
            actual = i;
            const PreparadoEnvio& p = preparados[i];
            if (const auto ya = marcar_entregando(envio_id, items[i], p)) {
                registrar_ya_entregado(envio_id, items[i], p, ya->first, ya->second);
                if (progreso)
                    progreso(ProgresoEnvio{static_cast<int>(i + 1),
                                           resumen.total,
                                           texto_destinatario(p.fila),
                                           EstadoItem::OMITIDO,
                                           QStringLiteral("Ya se entregó en el lote %1.").arg(ya->first),
                                           {}});
                continue;
            }
            correo::Mensaje m = mensaje_de(p, smtp);

            const correo::ResultadoEnvio r = cliente.enviar(std::move(m), limites.reintentos, limites.espera_reintento);
            const QString error = registrar(resumen, i, items[i], p, r, progreso);
            if (r.detiene_el_lote()) {
                // Every later message would be refused the same way, and each
                // failed login brings the account closer to being locked: the
                // rest is recorded as failed, ready for a resend once the
                // password, the certificate or the limit is sorted out,
                // without connecting again.
                resumen.login_rechazado = r.login_rechazado;
                resumen.certificado_rechazado = r.certificado_rechazado;
                resumen.sin_cifrado = r.sin_cifrado;
                resumen.limite_agotado = r.limite_agotado;
                resumen.error_detencion = error;
                log::warning(LOGGER, QStringLiteral("Lote %1 detenido: %2")
                                         .arg(QString::number(*resumen.envio_id), por_que_se_detiene(r)));
                correo::ResultadoEnvio sin_intento;
                sin_intento.error = error;
                for (size_t j = i + 1; j < n; ++j)
                    registrar(resumen, j, items[j], preparados[j], sin_intento, progreso);
                break;
            }

            if (i + 1 < n && entre_mensajes > 0) pausa(entre_mensajes);
        }
    } catch (...) {
        fallo = std::current_exception();
    }

    try {
        cliente.cerrar();
    } catch (...) {
        // Closing is best effort; the outcome is already recorded.
    }
    try {
        cerrar_registro(resumen);
    } catch (...) {
        if (!fallo)
            fallo = std::current_exception();
        else
            log::error(LOGGER, QStringLiteral("No se pudo cerrar el lote %1 en el historial.").arg(*resumen.envio_id));
    }
    if (fallo) {
        log::error(LOGGER, QStringLiteral("Lote %1 interrumpido por un error.").arg(*resumen.envio_id));
        std::rethrow_exception(fallo);
    }
    log::info(LOGGER, QStringLiteral("Lote %1 terminado: %2 enviado(s), %3 con error%4.")
                          .arg(*resumen.envio_id)
                          .arg(resumen.exitosos)
                          .arg(resumen.fallidos)
                          .arg(resumen.cancelado ? QStringLiteral(", cancelado") : QString()));
    return resumen;
}

}  // namespace tessivo
