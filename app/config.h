#pragma once
// Identity of the program and where its files live on disk.
#include <QString>

namespace tessivo {

extern const char* const VERSION;                // "1.7.3"
extern const char* const APP_NAME;               // "Envio Tessivo"
extern const char* const ORG_NAME;               // "Orlesa"
extern const char* const APP_DIR_NAME;           // "Tessivo"
extern const char* const SERVICIO_CREDENCIALES;  // "Tessivo/SMTP"
extern const char* const ACTUALIZACION_MANIFEST_URL;
extern const char* const SITIO_DESARROLLADOR;

// Per-user data folder: TESSIVO_HOME when set and not empty, else "Tessivo"
// under LOCALAPPDATA (when set and not empty) or the home folder. Created,
// with its parents, on every call.
QString data_home();
QString db_path();      // data_home()/tessivo.db (only the folder is created)
QString backups_dir();  // data_home()/respaldos
QString logs_dir();     // data_home()/logs
QString exports_dir();  // data_home()/exportaciones
QString firma_dir();    // data_home()/firma
// Read-only resources shipped with the program, found relative to the
// executable: "<exe dir>/resources" or "<exe dir>/../share/tessivo/resources".
QString resources_dir();

}  // namespace tessivo
