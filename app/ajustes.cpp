/*
 * Converts stored settings texts to and from the enums for SMTP security, mail provider,
 * authentication method and OAuth2 provider. It also checks port and security pairs and the
 * Microsoft tenant, and derives the OAuth2 endpoints and the account that signs in. The provider
 * presets live in one function-local static table. preset, texto and proveedor_desde_texto all
 * search that table, so its order and keys serve all three. Text-to-enum lookups return nullopt
 * for unknown text, while modo_seguridad falls back to NINGUNA and Ajustes::regla falls back to
 * factory values.
 */
#include "app/ajustes.h"

#include <QRegularExpression>

namespace tessivo {

SeguridadSMTP modo_seguridad(QStringView seguridad) {
    // The text is trimmed and uppercased before lookup, so " starttls " resolves like "STARTTLS";
    // unknown text gives nullopt here and becomes NINGUNA below.
    const auto modo = seguridad_smtp_desde_texto(seguridad.trimmed().toString().toUpper());
    return modo.value_or(SeguridadSMTP::NINGUNA);
}

QString revisar_puerto_y_seguridad(int puerto, const QString& seguridad) {
    const SeguridadSMTP modo = modo_seguridad(seguridad);
    // Only the two well-known ports are checked, so 25 with SSL returns empty; on 465 both
    // STARTTLS and an unrecognised text (read as NINGUNA) produce the warning.
    if (puerto == 465 && modo != SeguridadSMTP::SSL)
        return QStringLiteral(
                   "El puerto 465 cifra desde el primer byte (SSL directo). Con «%1» la "
                   "conexión se queda esperando hasta agotar el tiempo. Cambie la seguridad a "
                   "SSL, o use el puerto 587 si prefiere STARTTLS.")
            .arg(seguridad.toUpper());
    // On 587 only SSL warns, so 587 with an empty or unknown security text passes silently.
    if (puerto == 587 && modo == SeguridadSMTP::SSL)
        return QStringLiteral(
            "El puerto 587 empieza sin cifrar y negocia con STARTTLS. Con SSL el servidor "
            "no contesta. Cambie la seguridad a STARTTLS, o use el puerto 465 si prefiere "
            "SSL.");
    return {};
}

// Built once on first call and returned by reference, so the references handed out by preset()
// stay valid for the rest of the program.
const std::vector<PresetProveedor>& presets_proveedor() {
    // Published limits: Microsoft 365 about 30 messages a minute and 10,000
    // recipients a day per mailbox; Google Workspace about 2,000 messages a
    // day and a free account 500. Google names no rate a minute: ours keeps
    // a batch well away from its burst detection.
    static const std::vector<PresetProveedor> presets{
        {ProveedorCorreo::MICROSOFT_365, "microsoft365", "Microsoft 365", "smtp.office365.com", 587,
         SeguridadSMTP::STARTTLS, 30, 10000},
        {ProveedorCorreo::GOOGLE_WORKSPACE, "google_workspace", "Google Workspace", "smtp.gmail.com", 587,
         SeguridadSMTP::STARTTLS, 60, 2000},
        {ProveedorCorreo::GMAIL, "gmail", "Gmail (cuenta personal)", "smtp.gmail.com", 587, SeguridadSMTP::STARTTLS, 20,
         500},
        {ProveedorCorreo::OTRO, "otro", "Otro servidor", "", 587, SeguridadSMTP::STARTTLS, 0, 0},
    };
    return presets;
}

const PresetProveedor& preset(ProveedorCorreo proveedor) {
    for (const PresetProveedor& p : presets_proveedor())
        if (p.proveedor == proveedor) return p;
    // An enum value missing from the table gets the last entry, OTRO, so callers get a usable
    // reference instead of a failure.
    return presets_proveedor().back();
}

QString texto(ProveedorCorreo proveedor) { return QString::fromLatin1(preset(proveedor).clave); }

std::optional<ProveedorCorreo> proveedor_desde_texto(QStringView texto) {
    for (const PresetProveedor& p : presets_proveedor())
        if (texto == QLatin1String(p.clave)) return p.proveedor;
    return std::nullopt;
}

QString texto(AutenticacionSMTP a) {
    // Every value other than OAUTH2 maps to "password"; autenticacion_desde_texto compares against
    // these same texts, so the two stay in step.
    return a == AutenticacionSMTP::OAUTH2 ? QStringLiteral("oauth2") : QStringLiteral("password");
}

QString nombre(AutenticacionSMTP a) {
    return a == AutenticacionSMTP::OAUTH2 ? QStringLiteral("Cuenta Microsoft 365 / Google (OAuth2)")
                                          : QStringLiteral("Contraseña");
}

std::optional<AutenticacionSMTP> autenticacion_desde_texto(QStringView t) {
    // Matching goes through texto(a), so only the exact stored spelling round-trips; "OAuth2"
    // gives nullopt.
    for (AutenticacionSMTP a : {AutenticacionSMTP::PASSWORD, AutenticacionSMTP::OAUTH2})
        if (t == texto(a)) return a;
    return std::nullopt;
}

QString texto(ProveedorOAuth2 p) {
    return p == ProveedorOAuth2::GOOGLE ? QStringLiteral("google") : QStringLiteral("microsoft");
}

QString nombre(ProveedorOAuth2 p) {
    return p == ProveedorOAuth2::GOOGLE ? QStringLiteral("Google") : QStringLiteral("Microsoft 365");
}

std::optional<ProveedorOAuth2> proveedor_oauth2_desde_texto(QStringView t) {
    for (ProveedorOAuth2 p : {ProveedorOAuth2::MICROSOFT, ProveedorOAuth2::GOOGLE})
        if (t == texto(p)) return p;
    return std::nullopt;
}

QString ConfigOAuth2::problema_tenant() const {
    // Only the Microsoft address carries a tenant, so a Google configuration has nothing to check.
    if (proveedor != ProveedorOAuth2::MICROSOFT) return {};
    // A directory id, a domain or one of the words Microsoft accepts: the
    // value becomes part of the sign-in address, so nothing else may pass.
    static const QRegularExpression valido(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]{0,99}$"));
    const QString t = tenant.trimmed();
    // The value is trimmed first, as extremos() does before building the address: " contoso.com "
    // passes, while "a/b" or ".x" fail.
    if (t.isEmpty() || valido.match(t).hasMatch()) return {};  // empty: the default
    return QStringLiteral(
        "El inquilino (tenant) de Microsoft solo puede llevar letras, números, puntos y guiones: "
        "«organizations», el dominio de la empresa o el identificador del directorio.");
}

ExtremosOAuth2 ConfigOAuth2::extremos() const {
    // An override replaces all three fields, scopes included, and makes provider and tenant
    // irrelevant.
    if (extremos_propios) return *extremos_propios;
    if (proveedor == ProveedorOAuth2::GOOGLE)
        return {QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"),
                QStringLiteral("https://oauth2.googleapis.com/token"), QStringLiteral("https://mail.google.com/")};
    // A blank tenant becomes TENANT_POR_DEFECTO; otherwise the trimmed tenant becomes a path
    // segment, so "organizations" gives a base ending in "organizations/oauth2/v2.0/".
    const QString t = tenant.trimmed().isEmpty() ? QString::fromLatin1(TENANT_POR_DEFECTO) : tenant.trimmed();
    const QString base = QStringLiteral("https://login.microsoftonline.com/") + t + QStringLiteral("/oauth2/v2.0/");
    return {base + QStringLiteral("authorize"), base + QStringLiteral("token"),
            QStringLiteral("https://outlook.office.com/SMTP.Send offline_access")};
}

QString ConfigSMTP::cuenta() const {
    const QString u = usuario.trimmed();
    // A user made only of blanks counts as empty, so the trimmed sender is used.
    return u.isEmpty() ? remitente.trimmed() : u;
}

ReglaVigencia Ajustes::regla(TipoDoc tipo) const {
    auto it = vigencia.find(tipo);
    if (it != vigencia.end()) return it->second;
    // With no stored rule, the rule is rebuilt from the kind's factory days and blocking flag with
    // a 0.8 amber threshold. Nothing is inserted into the map, so every call recomputes it.
    return ReglaVigencia{vigencia_default_dias(tipo), bloquea_default(tipo), 0.8};
}

}  // namespace tessivo
