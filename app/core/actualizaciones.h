#pragma once
// The update check: a small JSON manifest on the maker's server announces the
// newest version and where its installer is; the installer is downloaded into
// the user's Downloads folder and checked against its SHA-256 digest. The
// program never runs it: the user closes the program and installs by hand.
//
// Both calls block until their network work ends (they run their own event
// loop), so they belong on a worker thread. The servers are verified against a
// fixed set of authorities shipped with the program, never the system's store.
#include "app/error.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace tessivo {

namespace actualizaciones {
inline constexpr int REQUEST_TIMEOUT_SEGUNDOS = 10;
inline constexpr int DESCARGA_TIMEOUT_SEGUNDOS = 900;
inline constexpr qint64 TAMANO_BLOQUE = 262144;
// A manifest is a few hundred bytes; anything past this is not one.
inline constexpr qint64 MANIFIESTO_MAX_BYTES = 64 * 1024;
// The largest installer accepted (ours are well under 200 MiB); a longer
// transfer is cut and nothing of it is kept.
inline constexpr qint64 DESCARGA_MAX_BYTES = qint64(512) * 1024 * 1024;
// Inside the resources folder: the PEM bundle of the trusted authorities.
inline constexpr const char* ARCHIVO_AUTORIDADES = "certificados/autoridades_actualizacion.pem";
}  // namespace actualizaciones

struct InfoActualizacion {
    QString version;
    QString url;
    QString sha256;        // empty: no check
    QString publicada_en;  // carried along, not shown
};

// The download failed; the message is shown after "No se pudo descargar la actualización:".
class ErrorActualizacion : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// Every maximal run of decimal digits, in order; {0} for a text without digits.
std::vector<qulonglong> numeros_de_version(QStringView version);
// Remote newer than local, comparing the number sequences padded with zeros.
bool version_mas_nueva(QStringView remota, QStringView local);
// The version text goes into a file name: letters, digits, ".", "-" and "_" only.
bool version_segura(QStringView version);
// "Tessivo_Setup_" + version + the extension of the installer kind.
QString nombre_instalador(const InfoActualizacion& info);

// The authorities of the bundle shipped in the resources (empty when missing:
// then nothing verifies and every check ends as "no update").
QList<QSslCertificate> autoridades_de_actualizacion();

// Where the check goes, whom it trusts and where downloads land. The program
// uses the build's manifest address, the shipped bundle and the user's
// Downloads folder; tests point all three at their own.
struct DestinoActualizaciones {
    QString manifiesto;
    QList<QSslCertificate> autoridades;
    QString carpeta_descargas;
};
DestinoActualizaciones destino_actualizaciones();
// Replaces the process-wide destination; absent restores the program's own.
void instalar_destino_actualizaciones(std::optional<DestinoActualizaciones> destino);
// The user's Downloads folder: the system's download location on Linux,
// "Downloads" in the home folder elsewhere.
QString carpeta_descargas_del_usuario();

class ServicioActualizaciones {
public:
    // Progress after each block written: bytes so far and the total (0 when
    // the server gave no length).
    using ProgresoDescarga = std::function<void(qint64 escritos, qint64 total)>;
    // Polled while waiting on the network; true abandons the work (only the
    // program's exit asks for it).
    using Abandonar = std::function<bool()>;

    ServicioActualizaciones();
    explicit ServicioActualizaciones(DestinoActualizaciones destino);

    // The update the manifest announces when it is newer than `version_actual`;
    // absent otherwise, and for every failure to fetch or read the manifest.
    std::optional<InfoActualizacion> buscar(const QString& version_actual, const Abandonar& abandonar = {}) const;

    // Downloads the installer into `carpeta` (the destination's Downloads
    // folder when empty) and returns its path. Throws ErrorActualizacion.
    // The bytes go to a temporary file beside the installer's name, which
    // takes that name only once the length and the digest check out: a failed
    // transfer leaves an earlier installer of that name as it was, and no
    // partial file.
    QString descargar(const InfoActualizacion& info, const QString& carpeta = {}, const ProgresoDescarga& progreso = {},
                      const Abandonar& abandonar = {}) const;

private:
    DestinoActualizaciones m_destino;
};

}  // namespace tessivo
