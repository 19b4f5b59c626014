// The text of the user guide. Each section is a small HTML fragment shown in
// the guide's viewer; the search looks into the markup too.
#include "app/ui/vista_guia.h"

namespace tessivo::ui {

// Builds the guide's sections once, on the first call, into a function-local static const vector,
// and returns that same vector on every later call. The sections appear in the order they are
// written below, which is the order the guide's viewer receives them.
const std::vector<SeccionGuia>& secciones_guia() {
    // Each entry pairs a title with an HTML fragment in a raw string literal, so the markup,
    // accents and line breaks are kept exactly as typed, including a leading newline. The text
    // states behaviour implemented elsewhere: the month proposed from day 1 to 10, the
    // 587/STARTTLS and 465/SSL pairing, the 2-second pause, the 10 MB warning and the keyboard
    // shortcuts. When any of these changes, the matching paragraph here has to be edited by hand,
    // because nothing ties them together.
    static const std::vector<SeccionGuia> secciones{
        {QStringLiteral("Qué hace el programa"), QStringLiteral(R"(
<p>Envío Tessivo manda a cada cliente sus documentos fiscales por correo, con la plantilla de siempre y sin
confundir a un destinatario con otro. Esta guía recorre el programa de principio a fin.</p>
<p>El trabajo que ahorra es el <b>emparejamiento</b>. Usted descarga decenas de PDF del SAT, del IMSS y del
INFONAVIT en una sola carpeta, y el programa averigua de quién es cada uno <b>leyendo el contenido del
documento</b>, no confiando en el nombre del archivo.</p>
<p>Reconoce cuatro documentos:</p>
<ul>
<li>Constancia de Situación Fiscal (SAT)</li>
<li>Opinión del cumplimiento 32-D (SAT)</li>
<li>Opinión de cumplimiento en materia de Seguridad Social (IMSS)</li>
<li>Constancia de situación fiscal de aportaciones patronales (INFONAVIT)</li>
</ul>
<p>De cada uno toma el RFC, la razón social, la fecha de emisión, el folio y el sentido.</p>
<p>Otros archivos (declaraciones, acuses, hojas de determinación) también pueden viajar en el correo, por otro
camino: vea <i>Archivos que el programa no reconoce</i>.</p>
)")},
        {QStringLiteral("Antes de empezar"), QStringLiteral(R"(
<p>Hay tres cosas que se hacen una sola vez.</p>
<p><b>1. El correo.</b> En <b>Ajustes</b> capture el servidor SMTP, el puerto y el remitente, y pulse
«Probar conexión» antes de guardar. El error más común es cruzar el puerto con el cifrado, y ese error no falla
con claridad: el programa se queda esperando. El puerto <code>587</code> va con <b>STARTTLS</b> (Office 365); el
puerto <code>465</code> va con <b>SSL</b> (Hostinger y muchos proveedores de hosting). El programa detecta la
combinación equivocada y lo avisa antes de conectar.</p>
<p><b>2. Los clientes.</b> En <b>Clientes</b>, dándolos de alta a mano o importando un archivo de Excel (también
puede soltar el libro sobre la pantalla). El RFC es la llave que une todo, así que debe estar bien escrito.</p>
<p><b>3. Las plantillas.</b> El programa trae varias listas para usar; se pueden editar y se pueden escribir
nuevas.</p>
)")},
        {QStringLiteral("El asistente, paso a paso"), QStringLiteral(R"(
<p><b>1. Plantilla.</b> Elija el correo que se va a enviar. Cada plantilla declara qué documentos espera, y eso
deja preparado el paso 4.</p>
<p><b>2. Tipo de envío.</b> Masivo o individual, y el mes. El mes alimenta las variables
<code>{{ mes }}</code>, <code>{{ anio }}</code> y <code>{{ periodo }}</code>. El asistente propone el mes al que
pertenecen los documentos: el mes en curso, salvo <b>del día 1 al 10</b> mientras la bóveda no tenga todavía
ningún documento archivado en ese mes; entonces propone el <b>mes anterior</b>, que es el que se está
enviando. Puede cambiarlo.</p>
<p><b>3. Destinatarios.</b> Del catálogo, desde un archivo de Excel o pegando una lista. Si el RFC ya está en el
catálogo, con el RFC basta: el resto de los datos sale de ahí. El archivo de Excel también se puede arrastrar a
este paso.</p>
<p><b>4. Documentos.</b> Una carpeta con los PDF revueltos, o la bóveda. Cada PDF se lee una sola vez, porque
queda en caché por su contenido: repetir la corrida del mes es inmediato, y lo que se importó a la bóveda ya no
se vuelve a leer. Con «Usar la bóveda», si a un cliente le falta un documento en el mes del envío, se toma el más
reciente de ese tipo de los meses anteriores (por ejemplo, la constancia del mes pasado que sigue vigente); el
paso 5 dice de qué mes es y su antigüedad decide su color. También puede arrastrar PDF o carpetas desde el
explorador de archivos y soltarlos en la página.</p>
<p><b>5. Validación.</b> Una fila por destinatario, donde usted decide quién recibe el correo. Todo lo que el
programa dedujo se puede corregir a mano.</p>
<p><b>6. Vista previa.</b> Cada correo tal como quedó armado, con sus adjuntos y su peso. Es la última
oportunidad de revisar.</p>
<p><b>7. Envío.</b> Corre en segundo plano, con una pausa entre correos, y se puede cancelar a medio camino. Lo
que ya salió queda registrado en el historial.</p>
<p><b>Cada mes, lo mismo.</b> Al confirmar un envío, el programa recuerda la plantilla, el tipo, de dónde
salieron los destinatarios y cuáles clientes fueron, y de dónde se leyeron los documentos (la bóveda o las
carpetas). El asistente se abre después con eso elegido y lo dice en una nota («Como el envío de noviembre
2026»). En <b>Inicio</b>, «Repetir el envío de ...» hace todo de una vez: elige lo mismo, lee los documentos de
este mes y se detiene en el paso 5. La validación, la vista previa y la confirmación siguen siendo suyas: nada
sale sin que usted las vea. En <b>Historial</b>, «Duplicar como envío nuevo» hace lo mismo con cualquier
lote.</p>
<p>Si algo de lo recordado ya no está (una plantilla borrada, una carpeta que ya no existe, un cliente que se dio
de baja), la nota lo dice y el asistente se detiene donde usted tiene que decidir.</p>
)")},
        {QStringLiteral("El semáforo de vigencia"), QStringLiteral(R"(
<p>En el paso 5 cada documento lleva un color:</p>
<ul>
<li><b>Verde</b>: dentro de su vigencia.</li>
<li><b>Ámbar</b>: cerca del límite, o la opinión es negativa.</li>
<li><b>Rojo</b>: fuera de vigencia.</li>
<li><b>Gris</b>: no hay documento, o no se pudo leer su fecha.</li>
</ul>
<p>La opinión del IMSS y la constancia del INFONAVIT declaran su propio vencimiento (el mismo día, y 30 días
naturales, respectivamente), y esa fecha siempre manda.</p>
<p>La Constancia de Situación Fiscal y la opinión 32-D no vencen formalmente: su límite sale de la regla de días
que se fija en <b>Ajustes</b>, que es un criterio del despacho y no del SAT.</p>
<p>Un documento en rojo no detiene el envío, salvo que esa regla esté marcada como bloqueante en
<b>Ajustes</b>.</p>
)")},
        {QStringLiteral("Archivos que el programa no reconoce"), QStringLiteral(R"(
<p>Las declaraciones mensuales, los acuses y las hojas de determinación no son ninguno de los cuatro documentos:
no traen un RFC legible para el programa ni una fecha de vigencia. Viajan como <b>archivos adicionales</b>.</p>
<p><b>Para envíos masivos</b>, marque «Adjunta archivos que el programa no analiza» en el editor de la
plantilla. El paso 4 muestra entonces un bloque donde se agregan esos archivos, o la carpeta que los
contiene.</p>
<p>Se reparten <b>por nombre de archivo</b>: cada cliente recibe todos los archivos cuyo nombre contiene su RFC
o su alias. Por ejemplo, un cliente con RFC <code>TRA0908214M1</code> y alias <code>TRA</code> recibe
<code>07_TRA_AC_DIOT_N_2026.pdf</code>. El alias se captura en <b>Clientes</b> y es el camino habitual, porque
los nombres de archivo rara vez traen el RFC.</p>
<p><b>Para un solo archivo de un cliente</b>: en el paso 5, haga clic derecho sobre la fila y elija «Agregar
archivo a este destinatario». Esto funciona siempre, con cualquier plantilla.</p>
<p>Los archivos adicionales viajan con su propio nombre y sin semáforo.</p>
)")},
        {QStringLiteral("Cuidado con el reparto por nombre"), QStringLiteral(R"(
<p>Esta es la única parte del programa que confía en el nombre de un archivo.</p>
<p>Los cuatro documentos reconocidos se emparejan por su contenido: un PDF guardado con el RFC de otro cliente
se detecta y se avisa (ya pasó en los archivos del propio despacho). Los archivos adicionales no se pueden
verificar: un archivo mal nombrado llega al cliente equivocado y nadie lo nota.</p>
<p>La red de seguridad es el <b>paso 6</b>, que lista los adjuntos de cada correo. Revíselo con calma la
primera vez que use una forma nueva de nombrar los archivos.</p>
<p>Un archivo que coincide con dos clientes no se asigna: queda marcado como <i>ambiguo</i> para que una persona
lo resuelva.</p>
)")},
        {QStringLiteral("Plantillas y variables"), QStringLiteral(R"(
<p>El asunto y el cuerpo aceptan variables entre llaves dobles, que se sustituyen por los datos de cada
destinatario:</p>
<ul>
<li><code>{{ rfc }}</code>, <code>{{ razon_social }}</code>, <code>{{ contacto }}</code></li>
<li><code>{{ mes }}</code>, <code>{{ anio }}</code>, <code>{{ periodo }}</code>, <code>{{ fecha_hoy }}</code></li>
<li><code>{{ fecha_csf }}</code>, <code>{{ fecha_opinion_sat }}</code>, <code>{{ sentido_sat }}</code>,
<code>{{ folio_sat }}</code> y más.</li>
</ul>
<p>El panel derecho del editor las lista todas, y un doble clic inserta una. Una plantilla que usa una variable
que no existe no se puede guardar. Las variables de un documento que no se adjuntó salen vacías, en lugar de
romper el lote.</p>
<p>El editor tiene tres pestañas: <b>Cuerpo</b> (escritura con formato), <b>HTML</b> (el código) y <b>Vista
previa</b> (el resultado con datos de muestra, la firma y el aviso).</p>
<p>Las plantillas se comparten exportándolas a un archivo <code>.tvpl</code>.</p>
)")},
        {QStringLiteral("Firma y aviso de confidencialidad"), QStringLiteral(R"(
<p>Todos los correos terminan igual: la imagen de pie y, debajo, el aviso de confidencialidad. Los dos se
configuran una sola vez en <b>Ajustes</b>, para toda la aplicación.</p>
<p>La firma es una imagen <b>incrustada</b> en el correo, no un adjunto: el cliente la ve en el mensaje y no
entre los documentos. Se puede cambiar, quitar, o apagar en una plantilla en particular.</p>
<p>El aviso es texto, para que también se lea en la versión de texto plano del correo, y no se puede apagar por
plantilla: es un aviso legal de todo el mensaje.</p>
)")},
        {QStringLiteral("Después de enviar"), QStringLiteral(R"(
<p>Cada lote queda en <b>Historial</b> con el detalle por destinatario: asunto, adjuntos y, si lo hubo, el error.
Desde ahí se reenvían los correos fallidos, y el lote se exporta a Excel o se resume en un acuse en PDF.</p>
<p>Un correo marcado «enviado» quiere decir que el servidor lo aceptó, no que llegó. Un rebote llega horas
después al buzón del remitente, por otro camino, y eso ningún programa de envío lo puede saber.</p>
<p>Por eso, con destinatarios nuevos o con direcciones que cambiaron, conviene revisar un rato después la bandeja
del remitente en busca de mensajes de <i>Mail Delivery System</i>.</p>
)")},
        {QStringLiteral("Dónde viven los datos"), QStringLiteral(R"(
<p>Todo vive en <code>%LOCALAPPDATA%\Tessivo</code>:</p>
<ul>
<li><code>tessivo.db</code>: clientes, plantillas, historial y caché.</li>
<li><code>firma\</code>: la imagen de pie.</li>
<li><code>respaldos\</code>: las copias que se hacen desde Ajustes.</li>
<li><code>exportaciones\</code>: los archivos de Excel y PDF que produce el programa.</li>
<li><code>logs\</code>: la bitácora.</li>
</ul>
<p>La bóveda de documentos vive aparte, de forma predeterminada en <code>C:\Documentos Fiscales</code>.</p>
<p>Actualizar el programa no borra estos datos, y el desinstalador pregunta antes de tocarlos. Conviene que una
copia de esa carpeta forme parte del respaldo de la oficina, o usar de vez en cuando
«Ajustes → Respaldar base de datos».</p>
)")},
        {QStringLiteral("Límites que conviene conocer"), QStringLiteral(R"(
<ul>
<li>Office 365 acepta alrededor de 30 correos por minuto y 10,000 por día; por eso la pausa entre correos es de
2 segundos de forma predeterminada. Bajarla en lotes grandes provoca rechazos temporales.</li>
<li>Las cuentas con verificación en dos pasos necesitan una <b>contraseña de aplicación</b>, o que el
administrador habilite SMTP AUTH para ese buzón.</li>
<li>Microsoft 365 y Google ya no aceptan la contraseña en muchos buzones. En ese caso elija en Ajustes
«Cuenta Microsoft 365 / Google (OAuth2)», capture el id de la aplicación que registró el administrador (con
Google, también su secreto) y pulse «Iniciar sesión en el navegador». La sesión queda en el almacén de
credenciales y se renueva sola; si el proveedor la revoca, el programa pide iniciar sesión de nuevo y no envía
nada.</li>
<li>Los PDF escaneados son imágenes sin texto: el programa los detecta y los deja para carga manual. No hay
OCR.</li>
<li>Cuatro PDF por correo se acercan al límite de algunos servidores; el programa avisa cuando un correo pasa de
10 MB.</li>
<li>La contraseña del correo nunca se guarda en la base de datos ni en un archivo de texto: va al almacén de
credenciales de Windows.</li>
</ul>
)")},
        {QStringLiteral("Atajos de teclado"), QStringLiteral(R"(
<p>Lo de todos los meses se hace también sin el ratón:</p>
<ul>
<li><b>Ctrl+N</b>: abre el asistente para un envío nuevo.</li>
<li><b>Ctrl+F</b>: lleva el cursor a la búsqueda de la pantalla en la que está (clientes, plantillas, bóveda,
historial, guía, o el paso del asistente que tenga una).</li>
<li><b>Alt+Flecha derecha</b> y <b>Alt+Flecha izquierda</b>: en el asistente, «Siguiente» y «Atrás». Solo
avanzan cuando el botón está disponible: las revisiones de cada paso siguen igual.</li>
<li><b>Esc</b>: cierra la ventana de diálogo abierta sin hacer nada; en las preguntas equivale a «No».</li>
<li><b>Tab</b> y <b>Mayús+Tab</b>: recorren los controles; el que tiene el foco se ve con un borde marcado.</li>
</ul>
)")},
    };
    // The returned reference stays valid until program exit, because the vector is a static object
    // that is never rebuilt or modified.
    return secciones;
}

}  // namespace tessivo::ui
