/*
 * Keeps the viewer's interface texts in nine languages and hooks them into the shared text lookup.
 * One static table is the source of it all: Install registers it with the shared resources and
 * puts a resolver in front of the one already set, while English reads the table directly. A key
 * that comes in through the resolver is turned into a resource path, tried under the app's own
 * prefix, then under the shared prefixes, and at last handed to the earlier resolver. Code that
 * wants translated texts through the resolver needs Install to have run first; English works
 * without it.
 */
#include "Quarnel/Pages/ViewerStrings.h"

#include "Ostrel.Peekora.Core/Localization.h"
#include "Ostrel.Peekora.WinUI/SharedResources.h"

namespace Quarnel {

// The table is a function-local static: it is built on the first call, and C++ guarantees that
// this happens once even when several threads arrive together. Within a row the position of a text
// ties it to its language, so a text left out in the middle would shift the later ones to the
// wrong language. Numbered placeholders must survive in each translation but may move: "Export {0}
// as images" becomes "{0} als Bilder exportieren". A format such as F0 in "{0:F0} %" belongs to
// the placeholder and must be kept with it.
const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry>& ViewerStrings::Table()
{
// The compiler joins neighbouring string literals, so R "WicBusy" becomes the one path
// "Resources/WicBusy" with no work at run time. The prefix has ten characters including the slash,
// and two other places depend on it: the resolver in Install builds its first path with the same
// prefix, and English cuts off exactly ten characters. A change here has to be made there too. New
// rows need the macro as well, or neither of them would find the row by its bare name. The macro
// is undefined after the table so that the short name does not leak into later code.
#define R "Resources/"
    // en-US, de, fr, es, it, nl, pt-BR, ja, zh-Hans
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry> table = {
    {R "AppDisplayName", {"Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel"}},
    {R "Jp2Image", {"Image", "Bild", "Image", "Imagen", "Immagine", "Afbeelding", "Imagem", "画像", "图像"}},
    {R "CopiedToClipboard", {"Copied to the clipboard.", "In die Zwischenablage kopiert.", "Copié dans le Presse-papiers.", "Copiado al portapapeles.", "Copiato negli Appunti.", "Naar het klembord gekopieerd.", "Copiado para a área de transferência.", "クリップボードにコピーしました。", "已复制到剪贴板。"}},
    {R "Information", {"Information", "Information", "Information", "Información", "Informazioni", "Informatie", "Informação", "情報", "信息"}},
    {R "Busy_PercentEta", {"{0:F0} % - about {1:F0} s left", "{0:F0} % - noch etwa {1:F0} s", "{0:F0} % - environ {1:F0} s restantes", "{0:F0} % - quedan unos {1:F0} s", "{0:F0} % - circa {1:F0} s rimanenti", "{0:F0} % - nog ongeveer {1:F0} s", "{0:F0} % - cerca de {1:F0} s restantes", "{0:F0} % - 残り約 {1:F0} 秒", "{0:F0} % - 剩余约 {1:F0} 秒"}},
    {R "Busy_Finishing", {"Finishing...", "Wird abgeschlossen...", "Finalisation...", "Finalizando...", "Completamento...", "Bezig met afronden...", "Finalizando...", "完了しています...", "正在完成..."}},
    {R "Info_SecFile", {"File", "Datei", "Fichier", "Archivo", "File", "Bestand", "Arquivo", "ファイル", "文件"}},
    {R "Info_SecImage", {"Image", "Bild", "Image", "Imagen", "Immagine", "Afbeelding", "Imagem", "画像", "图像"}},
    {R "Info_SecColor", {"Color", "Farbe", "Couleur", "Color", "Colore", "Kleur", "Cor", "色", "颜色"}},
    {R "Info_SecMetadata", {"Metadata", "Metadaten", "Métadonnées", "Metadatos", "Metadati", "Metagegevens", "Metadados", "メタデータ", "元数据"}},
    {R "Info_SecStatus", {"Status", "Status", "État", "Estado", "Stato", "Status", "Status", "状態", "状态"}},
    {R "Info_File", {"Name", "Name", "Nom", "Nombre", "Nome", "Naam", "Nome", "名前", "名称"}},
    {R "Info_FileSize", {"Size", "Größe", "Taille", "Tamaño", "Dimensione", "Grootte", "Tamanho", "サイズ", "大小"}},
    {R "Info_Dimensions", {"Dimensions", "Abmessungen", "Dimensions", "Dimensiones", "Dimensioni", "Afmetingen", "Dimensões", "寸法", "尺寸"}},
    {R "Info_Components", {"Components", "Komponenten", "Composantes", "Componentes", "Componenti", "Componenten", "Componentes", "コンポーネント", "分量"}},
    {R "Info_BitDepth", {"Bit depth", "Bittiefe", "Profondeur de bits", "Profundidad de bits", "Profondità di bit", "Bitdiepte", "Profundidade de bits", "ビット深度", "位深度"}},
    {R "Info_ResolutionLevels", {"Resolution levels", "Auflösungsstufen", "Niveaux de résolution", "Niveles de resolución", "Livelli di risoluzione", "Resolutieniveaus", "Níveis de resolução", "解像度レベル", "分辨率级别"}},
    {R "Info_Resolution", {"Resolution", "Auflösung", "Résolution", "Resolución", "Risoluzione", "Resolutie", "Resolução", "解像度", "分辨率"}},
    {R "Info_ColorSpace", {"Color space", "Farbraum", "Espace colorimétrique", "Espacio de color", "Spazio colore", "Kleurruimte", "Espaço de cor", "色空間", "色彩空间"}},
    {R "Info_Xmp", {"XMP", "XMP", "XMP", "XMP", "XMP", "XMP", "XMP", "XMP", "XMP"}},
    {R "Info_Present", {"Present", "Vorhanden", "Présent", "Presente", "Presente", "Aanwezig", "Presente", "あり", "存在"}},
    {R "Info_Comment", {"Comment", "Kommentar", "Commentaire", "Comentario", "Commento", "Opmerking", "Comentário", "コメント", "注释"}},
    {R "Info_Signed", {"signed", "vorzeichenbehaftet", "signé", "con signo", "con segno", "met teken", "com sinal", "符号付き", "有符号"}},
    {R "Info_Greyscale", {"Greyscale", "Graustufen", "Niveaux de gris", "Escala de grises", "Scala di grigi", "Grijstinten", "Escala de cinza", "グレースケール", "灰度"}},
    {R "Info_IccRestricted", {"ICC (restricted)", "ICC (eingeschränkt)", "ICC (restreint)", "ICC (restringido)", "ICC (limitato)", "ICC (beperkt)", "ICC (restrito)", "ICC (制限付き)", "ICC(受限)"}},
    {R "Info_IccProfile", {"ICC profile", "ICC-Profil", "Profil ICC", "Perfil ICC", "Profilo ICC", "ICC-profiel", "Perfil ICC", "ICC プロファイル", "ICC 配置文件"}},
    {R "Info_Bytes", {"{0:N0} bytes", "{0:N0} Bytes", "{0:N0} octets", "{0:N0} bytes", "{0:N0} byte", "{0:N0} bytes", "{0:N0} bytes", "{0:N0} バイト", "{0:N0} 字节"}},
    {R "Info_IccDescription", {"Profile description", "Profilbeschreibung", "Description du profil", "Descripción del perfil", "Descrizione del profilo", "Profielbeschrijving", "Descrição do perfil", "プロファイルの説明", "配置文件说明"}},
    {R "Info_IccClass", {"Profile class", "Profilklasse", "Classe de profil", "Clase de perfil", "Classe del profilo", "Profielklasse", "Classe do perfil", "プロファイル クラス", "配置文件类别"}},
    {R "Info_IccDataSpace", {"Data color space", "Datenfarbraum", "Espace colorimétrique des données", "Espacio de color de datos", "Spazio colore dei dati", "Gegevenskleurruimte", "Espaço de cor dos dados", "データ色空間", "数据色彩空间"}},
    {R "Info_IccConnectionSpace", {"Connection space", "Verbindungsfarbraum", "Espace de connexion", "Espacio de conexión", "Spazio di connessione", "Verbindingsruimte", "Espaço de conexão", "接続色空間", "连接空间"}},
    {R "Info_IccRenderingIntent", {"Rendering intent", "Rendering-Intent", "Intention de rendu", "Intención de representación", "Intento di rendering", "Weergave-intentie", "Intenção de renderização", "レンダリング インテント", "渲染意图"}},
    {R "Info_IccVersion", {"Profile version", "Profilversion", "Version du profil", "Versión del perfil", "Versione del profilo", "Profielversie", "Versão do perfil", "プロファイル バージョン", "配置文件版本"}},
    {R "Info_IccManufacturer", {"Manufacturer", "Hersteller", "Fabricant", "Fabricante", "Produttore", "Fabrikant", "Fabricante", "製造元", "制造商"}},
    {R "Info_IccCopyright", {"Copyright", "Copyright", "Copyright", "Copyright", "Copyright", "Copyright", "Direitos autorais", "著作権", "版权"}},
    {R "Info_IccClassAbstract", {"Abstract", "Abstrakt", "Abstrait", "Abstracto", "Astratto", "Abstract", "Abstrato", "抽象", "抽象"}},
    {R "Info_IccClassInput", {"Input device", "Eingabegerät", "Périphérique d'entrée", "Dispositivo de entrada", "Dispositivo di input", "Invoerapparaat", "Dispositivo de entrada", "入力デバイス", "输入设备"}},
    {R "Info_IccClassDeviceLink", {"Device link", "Geräteverknüpfung", "Lien de périphérique", "Vínculo de dispositivo", "Collegamento dispositivo", "Apparaatkoppeling", "Vínculo de dispositivo", "デバイス リンク", "设备链接"}},
    {R "Info_IccClassNamedColor", {"Named color", "Benannte Farbe", "Couleur nommée", "Color con nombre", "Colore denominato", "Benoemde kleur", "Cor nomeada", "名前付きカラー", "命名颜色"}},
    {R "Info_IccClassDisplay", {"Display", "Bildschirm", "Écran", "Pantalla", "Schermo", "Beeldscherm", "Tela", "ディスプレイ", "显示器"}},
    {R "Info_IccClassColorSpace", {"Color space", "Farbraum", "Espace colorimétrique", "Espacio de color", "Spazio colore", "Kleurruimte", "Espaço de cor", "色空間", "色彩空间"}},
    {R "Info_IccClassOutput", {"Output device", "Ausgabegerät", "Périphérique de sortie", "Dispositivo de salida", "Dispositivo di output", "Uitvoerapparaat", "Dispositivo de saída", "出力デバイス", "输出设备"}},
    {R "Info_IntentPerceptual", {"Perceptual", "Wahrnehmungsorientiert", "Perceptuel", "Perceptual", "Percettivo", "Perceptueel", "Perceptual", "知覚的", "可感知"}},
    {R "Info_IntentRelative", {"Relative colorimetric", "Relativ farbmetrisch", "Colorimétrie relative", "Colorimétrico relativo", "Colorimetrico relativo", "Relatief colorimetrisch", "Colorimétrico relativo", "相対的な色域", "相对色度"}},
    {R "Info_IntentSaturation", {"Saturation", "Sättigung", "Saturation", "Saturación", "Saturazione", "Verzadiging", "Saturação", "彩度", "饱和度"}},
    {R "Info_IntentAbsolute", {"Absolute colorimetric", "Absolut farbmetrisch", "Colorimétrie absolue", "Colorimétrico absoluto", "Colorimetrico assoluto", "Absoluut colorimetrisch", "Colorimétrico absoluto", "絶対的な色域", "绝对色度"}},
    {R "SettingsTitle", {"Settings", "Einstellungen", "Paramètres", "Configuración", "Impostazioni", "Instellingen", "Configurações", "設定", "设置"}},
    {R "ThemeHeader", {"App theme", "App-Design", "Thème de l'application", "Tema de la aplicación", "Tema dell'app", "App-thema", "Tema do aplicativo", "アプリのテーマ", "应用主题"}},
    {R "ThemeDescription", {"Choose the look of the app.", "Wählen Sie das Aussehen der App.", "Choisissez l'apparence de l'application.", "Elija el aspecto de la aplicación.", "Scegli l'aspetto dell'app.", "Kies het uiterlijk van de app.", "Escolha a aparência do aplicativo.", "アプリの外観を選択します。", "选择应用的外观。"}},
    {R "ThemeLight", {"Light", "Hell", "Clair", "Claro", "Chiaro", "Licht", "Claro", "淡色", "浅色"}},
    {R "ThemeDark", {"Dark", "Dunkel", "Sombre", "Oscuro", "Scuro", "Donker", "Escuro", "濃色", "深色"}},
    {R "ThemeSystem", {"Use system setting", "Systemeinstellung verwenden", "Utiliser le paramètre système", "Usar la configuración del sistema", "Usa impostazione di sistema", "Systeeminstelling gebruiken", "Usar configuração do sistema", "システム設定を使用", "使用系统设置"}},
    {R "ColorProfileHeader", {"Color management", "Farbmanagement", "Gestion des couleurs", "Administración del color", "Gestione colore", "Kleurbeheer", "Gerenciamento de cores", "カラー マネジメント", "颜色管理"}},
    {R "ColorProfileDescription", {"Use the color profile embedded in an image, in the app and in File Explorer.", "Das eingebettete Farbprofil eines Bildes verwenden, in der App und im Explorer.", "Utiliser le profil de couleur intégré à une image, dans l'application et dans l'Explorateur.", "Usar el perfil de color incrustado en una imagen, en la aplicación y en el Explorador.", "Usa il profilo colore incorporato in un'immagine, nell'app e in Esplora file.", "Het ingesloten kleurprofiel van een afbeelding gebruiken, in de app en in Verkenner.", "Usar o perfil de cor incorporado em uma imagem, no aplicativo e no Explorador.", "画像に埋め込まれたカラー プロファイルを、アプリとエクスプローラーで使用します。", "在应用和文件资源管理器中使用图像内嵌的颜色配置文件。"}},
    {R "RecentFilesHeader", {"Recent files", "Zuletzt verwendete Dateien", "Fichiers récents", "Archivos recientes", "File recenti", "Recente bestanden", "Arquivos recentes", "最近使ったファイル", "最近的文件"}},
    {R "RecentFilesDescription", {"Remember the files you open.", "Geöffnete Dateien merken.", "Mémoriser les fichiers que vous ouvrez.", "Recordar los archivos que abre.", "Ricorda i file aperti.", "De bestanden die u opent onthouden.", "Lembrar os arquivos que você abre.", "開いたファイルを記憶します。", "记住打开过的文件。"}},
    {R "KeepHistoryConfirm", {"Recent files will no longer be remembered. Delete the list of files opened so far?", "Zuletzt verwendete Dateien werden nicht mehr gemerkt. Die Liste der bisher geöffneten Dateien löschen?", "Les fichiers récents ne seront plus mémorisés. Supprimer la liste des fichiers ouverts jusqu'ici ?", "Los archivos recientes ya no se recordarán. ¿Eliminar la lista de archivos abiertos hasta ahora?", "I file recenti non verranno più ricordati. Eliminare l'elenco dei file aperti finora?", "Recente bestanden worden niet meer onthouden. De lijst met tot nu toe geopende bestanden verwijderen?", "Os arquivos recentes não serão mais lembrados. Excluir a lista de arquivos abertos até agora?", "最近使ったファイルは記憶されなくなります。これまでに開いたファイルの一覧を削除しますか?", "将不再记住最近的文件。删除目前为止打开过的文件列表吗?"}},
    {R "YesHistory", {"Delete the list", "Liste löschen", "Supprimer la liste", "Eliminar la lista", "Elimina l'elenco", "Lijst verwijderen", "Excluir a lista", "一覧を削除", "删除列表"}},
    {R "NoHistory", {"Keep the list", "Liste behalten", "Conserver la liste", "Conservar la lista", "Mantieni l'elenco", "Lijst behouden", "Manter a lista", "一覧を残す", "保留列表"}},
    {R "WicHeader", {"Shell integration", "Shell-Integration", "Intégration au shell", "Integración con el shell", "Integrazione con la shell", "Shell-integratie", "Integração com o shell", "シェル統合", "外壳集成"}},
    {R "WicDescription", {"Thumbnails, previews and properties of JPEG 2000 files in File Explorer and in every app that uses Windows Imaging.", "Miniaturen, Vorschauen und Eigenschaften von JPEG 2000-Dateien im Explorer und in jeder App, die Windows Imaging verwendet.", "Miniatures, aperçus et propriétés des fichiers JPEG 2000 dans l'Explorateur et dans toute application qui utilise Windows Imaging.", "Miniaturas, vistas previas y propiedades de los archivos JPEG 2000 en el Explorador y en cualquier aplicación que use Windows Imaging.", "Miniature, anteprime e proprietà dei file JPEG 2000 in Esplora file e in ogni app che usa Windows Imaging.", "Miniaturen, voorbeelden en eigenschappen van JPEG 2000-bestanden in Verkenner en in elke app die Windows Imaging gebruikt.", "Miniaturas, visualizações e propriedades de arquivos JPEG 2000 no Explorador e em todo aplicativo que usa o Windows Imaging.", "エクスプローラーと Windows Imaging を使うすべてのアプリでの JPEG 2000 ファイルの縮小版、プレビュー、プロパティ。", "在文件资源管理器和所有使用 Windows 图像处理组件的应用中显示 JPEG 2000 文件的缩略图、预览和属性。"}},
    {R "WicStatusNotInstalled", {"Not installed", "Nicht installiert", "Non installée", "No instalada", "Non installata", "Niet geïnstalleerd", "Não instalada", "未インストール", "未安装"}},
    {R "WicStatusUpdateAvailable", {"Installed, an update is available", "Installiert, ein Update ist verfügbar", "Installée, une mise à jour est disponible", "Instalada, hay una actualización", "Installata, è disponibile un aggiornamento", "Geïnstalleerd, er is een update", "Instalada, há uma atualização", "インストール済み、更新があります", "已安装,有可用更新"}},
    {R "WicStatusInstalled", {"Installed", "Installiert", "Installée", "Instalada", "Installata", "Geïnstalleerd", "Instalada", "インストール済み", "已安装"}},
    {R "WicBusy", {"Working…", "Wird ausgeführt…", "En cours…", "En curso…", "In corso…", "Bezig…", "Em andamento…", "処理中…", "正在处理…"}},
    {R "WicInstall", {"Install", "Installieren", "Installer", "Instalar", "Installa", "Installeren", "Instalar", "インストール", "安装"}},
    {R "WicUpdate", {"Update", "Aktualisieren", "Mettre à jour", "Actualizar", "Aggiorna", "Bijwerken", "Atualizar", "更新", "更新"}},
    {R "WicReinstall", {"Reinstall", "Neu installieren", "Réinstaller", "Reinstalar", "Reinstalla", "Opnieuw installeren", "Reinstalar", "再インストール", "重新安装"}},
    {R "WicUninstall", {"Remove", "Entfernen", "Supprimer", "Quitar", "Rimuovi", "Verwijderen", "Remover", "削除", "删除"}},
    {R "WicInstalledToast", {"The shell integration is installed.", "Die Shell-Integration ist installiert.", "L'intégration au shell est installée.", "La integración con el shell está instalada.", "L'integrazione con la shell è installata.", "De shell-integratie is geïnstalleerd.", "A integração com o shell está instalada.", "シェル統合をインストールしました。", "已安装外壳集成。"}},
    {R "WicUninstalledToast", {"The shell integration is removed.", "Die Shell-Integration ist entfernt.", "L'intégration au shell est supprimée.", "La integración con el shell se ha quitado.", "L'integrazione con la shell è stata rimossa.", "De shell-integratie is verwijderd.", "A integração com o shell foi removida.", "シェル統合を削除しました。", "已删除外壳集成。"}},
    {R "WicFailedToast", {"The shell integration could not be changed.", "Die Shell-Integration konnte nicht geändert werden.", "L'intégration au shell n'a pas pu être modifiée.", "No se pudo cambiar la integración con el shell.", "Impossibile modificare l'integrazione con la shell.", "De shell-integratie kon niet worden gewijzigd.", "Não foi possível alterar a integração com o shell.", "シェル統合を変更できませんでした。", "无法更改外壳集成。"}},
    {R "ThumbnailsHeader", {"Thumbnail cache", "Miniaturcache", "Cache des miniatures", "Caché de miniaturas", "Cache delle miniature", "Miniatuurcache", "Cache de miniaturas", "縮小版キャッシュ", "缩略图缓存"}},
    {R "ThumbnailsDescription", {"Makes Windows draw every thumbnail again, for example after the shell integration changed.", "Lässt Windows alle Miniaturen neu zeichnen, etwa nach einer Änderung der Shell-Integration.", "Fait redessiner toutes les miniatures par Windows, par exemple après une modification de l'intégration au shell.", "Hace que Windows vuelva a dibujar todas las miniaturas, por ejemplo tras cambiar la integración con el shell.", "Fa ridisegnare a Windows tutte le miniature, ad esempio dopo una modifica dell'integrazione con la shell.", "Laat Windows alle miniaturen opnieuw tekenen, bijvoorbeeld nadat de shell-integratie is gewijzigd.", "Faz o Windows redesenhar todas as miniaturas, por exemplo após alterar a integração com o shell.", "シェル統合を変更した後などに、Windows にすべての縮小版を描き直させます。", "让 Windows 重新绘制所有缩略图,例如在更改外壳集成之后。"}},
    {R "ResetThumbnails", {"Reset", "Zurücksetzen", "Réinitialiser", "Restablecer", "Reimposta", "Herstellen", "Redefinir", "リセット", "重置"}},
    {R "ResetThumbnailsConfirm", {"Delete the system's thumbnail cache? Windows draws the thumbnails again when they are next shown.", "Den Miniaturcache des Systems löschen? Windows zeichnet die Miniaturen neu, wenn sie das nächste Mal angezeigt werden.", "Supprimer le cache des miniatures du système ? Windows redessine les miniatures lors de leur prochain affichage.", "¿Eliminar la caché de miniaturas del sistema? Windows vuelve a dibujar las miniaturas la próxima vez que se muestren.", "Eliminare la cache delle miniature del sistema? Windows ridisegna le miniature alla successiva visualizzazione.", "De miniatuurcache van het systeem verwijderen? Windows tekent de miniaturen opnieuw wanneer ze weer worden weergegeven.", "Excluir o cache de miniaturas do sistema? O Windows redesenha as miniaturas na próxima vez que forem exibidas.", "システムの縮小版キャッシュを削除しますか? 次に表示されるときに Windows が縮小版を描き直します。", "删除系统的缩略图缓存吗?下次显示时 Windows 会重新绘制缩略图。"}},
    {R "CacheWasReset", {"The thumbnail cache was reset.", "Der Miniaturcache wurde zurückgesetzt.", "Le cache des miniatures a été réinitialisé.", "Se restableció la caché de miniaturas.", "La cache delle miniature è stata reimpostata.", "De miniatuurcache is hersteld.", "O cache de miniaturas foi redefinido.", "縮小版キャッシュをリセットしました。", "已重置缩略图缓存。"}},
    {R "CacheWasNotReset", {"The thumbnail cache could not be reset.", "Der Miniaturcache konnte nicht zurückgesetzt werden.", "Le cache des miniatures n'a pas pu être réinitialisé.", "No se pudo restablecer la caché de miniaturas.", "Impossibile reimpostare la cache delle miniature.", "De miniatuurcache kon niet worden hersteld.", "Não foi possível redefinir o cache de miniaturas.", "縮小版キャッシュをリセットできませんでした。", "无法重置缩略图缓存。"}},
    {R "SysInfoHeader", {"System information", "Systeminformationen", "Informations système", "Información del sistema", "Informazioni di sistema", "Systeeminformatie", "Informações do sistema", "システム情報", "系统信息"}},
    {R "SysInfoDescription", {"What support needs to know about this computer and the app.", "Was der Support über diesen Computer und die App wissen muss.", "Ce que le support doit savoir sur cet ordinateur et l'application.", "Lo que el soporte técnico necesita saber sobre este equipo y la aplicación.", "Ciò che l'assistenza deve sapere su questo computer e sull'app.", "Wat de ondersteuning over deze computer en de app moet weten.", "O que o suporte precisa saber sobre este computador e o aplicativo.", "サポートが必要とする、このコンピューターとアプリの情報です。", "支持人员需要了解的有关此计算机和应用的信息。"}},
    {R "SystemInfo", {"System information", "Systeminformationen", "Informations système", "Información del sistema", "Informazioni di sistema", "Systeeminformatie", "Informações do sistema", "システム情報", "系统信息"}},
    {R "CopyToClipboardAndClose", {"Copy and close", "Kopieren und schließen", "Copier et fermer", "Copiar y cerrar", "Copia e chiudi", "Kopiëren en sluiten", "Copiar e fechar", "コピーして閉じる", "复制并关闭"}},
    {R "Warning", {"Warning", "Warnung", "Avertissement", "Advertencia", "Avviso", "Waarschuwing", "Aviso", "警告", "警告"}},
    {R "Export", {"Export", "Exportieren", "Exporter", "Exportar", "Esporta", "Exporteren", "Exportar", "エクスポート", "导出"}},
    {R "ExportAsImages", {"Export {0} as images", "{0} als Bilder exportieren", "Exporter {0} en images", "Exportar {0} como imágenes", "Esporta {0} come immagini", "{0} exporteren als afbeeldingen", "Exportar {0} como imagens", "{0} を画像としてエクスポート", "将 {0} 导出为图像"}},
    {R "ExportAsPdf", {"Export {0} as PDF", "{0} als PDF exportieren", "Exporter {0} en PDF", "Exportar {0} como PDF", "Esporta {0} come PDF", "{0} exporteren als PDF", "Exportar {0} como PDF", "{0} を PDF としてエクスポート", "将 {0} 导出为 PDF"}},
    {R "ExportNoDocument", {"Open a JPEG 2000 image to export it.", "Öffnen Sie ein JPEG 2000-Bild, um es zu exportieren.", "Ouvrez une image JPEG 2000 pour l'exporter.", "Abra una imagen JPEG 2000 para exportarla.", "Apri un'immagine JPEG 2000 per esportarla.", "Open een JPEG 2000-afbeelding om deze te exporteren.", "Abra uma imagem JPEG 2000 para exportá-la.", "エクスポートする JPEG 2000 画像を開いてください。", "打开一个 JPEG 2000 图像以将其导出。"}},
    {R "OpenFile", {"Open file...", "Datei öffnen...", "Ouvrir un fichier...", "Abrir archivo...", "Apri file...", "Bestand openen...", "Abrir arquivo...", "ファイルを開く...", "打开文件..."}},
    {R "ExportFormat", {"Format", "Format", "Format", "Formato", "Formato", "Indeling", "Formato", "形式", "格式"}},
    {R "ExportFolder", {"Output folder", "Ausgabeordner", "Dossier de sortie", "Carpeta de salida", "Cartella di output", "Uitvoermap", "Pasta de saída", "出力フォルダー", "输出文件夹"}},
    {R "BrowseFolder", {"Browse...", "Durchsuchen...", "Parcourir...", "Examinar...", "Sfoglia...", "Bladeren...", "Procurar...", "参照...", "浏览..."}},
    {R "OpenFolder", {"Open folder", "Ordner öffnen", "Ouvrir le dossier", "Abrir carpeta", "Apri cartella", "Map openen", "Abrir pasta", "フォルダーを開く", "打开文件夹"}},
    {R "ExportFileNamePattern", {"File name pattern", "Dateinamenmuster", "Modèle de nom de fichier", "Patrón de nombre de archivo", "Modello del nome file", "Patroon voor bestandsnaam", "Padrão do nome de arquivo", "ファイル名のパターン", "文件名模式"}},
    {R "PreserveTransparency", {"Preserve transparency", "Transparenz beibehalten", "Conserver la transparence", "Conservar la transparencia", "Mantieni la trasparenza", "Transparantie behouden", "Preservar a transparência", "透明度を保持する", "保留透明度"}},
    {R "OverwriteFiles", {"Overwrite existing files", "Vorhandene Dateien überschreiben", "Remplacer les fichiers existants", "Sobrescribir los archivos existentes", "Sovrascrivi i file esistenti", "Bestaande bestanden overschrijven", "Substituir arquivos existentes", "既存のファイルを上書きする", "覆盖现有文件"}},
    {R "AddExportLine", {"Add size", "Größe hinzufügen", "Ajouter une taille", "Agregar tamaño", "Aggiungi dimensione", "Grootte toevoegen", "Adicionar tamanho", "サイズを追加", "添加尺寸"}},
    {R "ClearExportLines", {"Clear sizes", "Größen löschen", "Effacer les tailles", "Borrar tamaños", "Cancella dimensioni", "Grootten wissen", "Limpar tamanhos", "サイズをクリア", "清除尺寸"}},
    {R "RemoveExportLine", {"Remove", "Entfernen", "Supprimer", "Quitar", "Rimuovi", "Verwijderen", "Remover", "削除", "删除"}},
    {R "ExportButton", {"Export", "Exportieren", "Exporter", "Exportar", "Esporta", "Exporteren", "Exportar", "エクスポート", "导出"}},
    {R "ImagesFolder", {"Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel", "Quarnel"}},
    {R "SampleFormat", {"Sample for {0} pixels: {1}", "Beispiel für {0} Pixel: {1}", "Exemple pour {0} pixels : {1}", "Ejemplo para {0} píxeles: {1}", "Esempio per {0} pixel: {1}", "Voorbeeld voor {0} pixels: {1}", "Exemplo para {0} pixels: {1}", "{0} ピクセルの例: {1}", "{0} 像素的示例: {1}"}},
    {R "ErrorExportLines", {"Add at least one size.", "Fügen Sie mindestens eine Größe hinzu.", "Ajoutez au moins une taille.", "Agregue al menos un tamaño.", "Aggiungi almeno una dimensione.", "Voeg ten minste één grootte toe.", "Adicione pelo menos um tamanho.", "サイズを 1 つ以上追加してください。", "请至少添加一个尺寸。"}},
    {R "ErrorOutputFolder", {"The output folder is not a valid full path.", "Der Ausgabeordner ist kein gültiger vollständiger Pfad.", "Le dossier de sortie n'est pas un chemin complet valide.", "La carpeta de salida no es una ruta completa válida.", "La cartella di output non è un percorso completo valido.", "De uitvoermap is geen geldig volledig pad.", "A pasta de saída não é um caminho completo válido.", "出力フォルダーが有効な完全パスではありません。", "输出文件夹不是有效的完整路径。"}},
    {R "ErrorFileNamePattern", {"The file name pattern is not valid; several sizes need the size token.", "Das Dateinamenmuster ist ungültig; mehrere Größen benötigen das Größen-Token.", "Le modèle de nom de fichier n'est pas valide ; plusieurs tailles nécessitent le jeton de taille.", "El patrón de nombre de archivo no es válido; varios tamaños necesitan el token de tamaño.", "Il modello del nome file non è valido; più dimensioni richiedono il token della dimensione.", "Het patroon voor de bestandsnaam is ongeldig; meerdere grootten vereisen het groottetoken.", "O padrão do nome de arquivo não é válido; vários tamanhos precisam do token de tamanho.", "ファイル名のパターンが無効です。複数のサイズにはサイズ トークンが必要です。", "文件名模式无效；多个尺寸需要尺寸标记。"}},
    {R "ErrorImageFormat", {"Choose an output format.", "Wählen Sie ein Ausgabeformat.", "Choisissez un format de sortie.", "Elija un formato de salida.", "Scegli un formato di output.", "Kies een uitvoerindeling.", "Escolha um formato de saída.", "出力形式を選択してください。", "请选择输出格式。"}},
    {R "MaxSizeReached", {"The largest size is reached: no larger size can be added.", "Die größte Größe ist erreicht: Es kann keine größere Größe hinzugefügt werden.", "La taille maximale est atteinte : aucune taille plus grande ne peut être ajoutée.", "Se alcanzó el tamaño máximo: no se puede agregar un tamaño mayor.", "È stata raggiunta la dimensione massima: non è possibile aggiungere una dimensione maggiore.", "De grootste grootte is bereikt: er kan geen grotere grootte worden toegevoegd.", "O tamanho máximo foi atingido: nenhum tamanho maior pode ser adicionado.", "最大サイズに達しました。これより大きいサイズは追加できません。", "已达到最大尺寸：无法添加更大的尺寸。"}},
    {R "FileAlreadyExists", {"The file {0} already exists and overwriting is off.", "Die Datei {0} ist bereits vorhanden, und das Überschreiben ist deaktiviert.", "Le fichier {0} existe déjà et le remplacement est désactivé.", "El archivo {0} ya existe y la sobrescritura está desactivada.", "Il file {0} esiste già e la sovrascrittura è disattivata.", "Het bestand {0} bestaat al en overschrijven staat uit.", "O arquivo {0} já existe e a substituição está desativada.", "ファイル {0} は既に存在し、上書きはオフです。", "文件 {0} 已存在，且覆盖已关闭。"}},
    {R "FolderCannotBeCreated", {"The output folder cannot be created.", "Der Ausgabeordner kann nicht erstellt werden.", "Le dossier de sortie ne peut pas être créé.", "No se puede crear la carpeta de salida.", "Impossibile creare la cartella di output.", "De uitvoermap kan niet worden gemaakt.", "Não é possível criar a pasta de saída.", "出力フォルダーを作成できません。", "无法创建输出文件夹。"}},
    {R "FolderNotExists", {"The output folder does not exist.", "Der Ausgabeordner ist nicht vorhanden.", "Le dossier de sortie n'existe pas.", "La carpeta de salida no existe.", "La cartella di output non esiste.", "De uitvoermap bestaat niet.", "A pasta de saída não existe.", "出力フォルダーが存在しません。", "输出文件夹不存在。"}},
    {R "ExportFailed", {"Exporting {0} failed: {1}", "Export von {0} fehlgeschlagen: {1}", "L'exportation de {0} a échoué : {1}", "Error al exportar {0}: {1}", "Esportazione di {0} non riuscita: {1}", "Exporteren van {0} is mislukt: {1}", "Falha ao exportar {0}: {1}", "{0} のエクスポートに失敗しました: {1}", "导出 {0} 失败: {1}"}},
    {R "ExportSucceeded", {"{0} file(s) exported.", "{0} Datei(en) exportiert.", "{0} fichier(s) exporté(s).", "{0} archivo(s) exportado(s).", "{0} file esportati.", "{0} bestand(en) geëxporteerd.", "{0} arquivo(s) exportado(s).", "{0} 個のファイルをエクスポートしました。", "已导出 {0} 个文件。"}},
    };
#undef R
    // Returns a reference to the one static vector, so each caller sees the same rows at the same
    // address and nothing is copied. Install relies on this when it passes the address on, and
    // English when it walks the rows. The vector is const: after it is built no row can be added
    // or changed through this reference, which lets several threads read it without a lock. It
    // lives until the static objects are destroyed at program exit, so a pointer to it outlasts
    // any window or page.
    return table;
}

// Meant to run once at startup, before the first text is asked for through the resolver. The order
// inside matters: the table is registered first, so the new resolver can find it from its first
// call, and the old resolver is fetched before it is replaced. Calls stack up instead of replacing
// each other: a second call would take the resolver of the first as its fallback, so a key found
// nowhere would go through the same searches twice before it reached the oldest resolver.
void ViewerStrings::Install()
{
    using Ostrel::Peekora::Core::Localization;
    using Ostrel::Peekora::WinUI::SharedResources;
    // Passes a pointer to the static table, not to a copy. The pointer stays valid for the rest of
    // the program's run, however long the receiver holds on to it; the address of a local vector
    // would dangle as soon as Install returned. The call also builds the table if nothing has used
    // it yet, so the cost of filling it falls here and not on the first lookup. From here on the
    // rows are looked up by their full path, prefix included, as in "Resources/ThemeDark".
    SharedResources::AddStrings(&Table());
    // Takes its own copy of the resolver that is set now. This must happen before SetResolver:
    // fetched afterwards it would be the new resolver itself, and a key that is found nowhere
    // would then call the same function again without end. The copy may be empty when no resolver
    // was set before, which is why the last step of the lookup tests it. Keeping it in the chain
    // means that keys which only the earlier resolver knows still get their text after Install.
    Localization::ResolverCallback before = Localization::Resolver();
    // The lambda outlives Install, so it captures the earlier resolver by value; a reference to
    // the local variable would dangle at the first lookup. It keeps no other state and caches no
    // result, so each lookup asks the shared resources anew. The order of the three steps sets the
    // priority: a text under the app's own prefix hides one of the same name under a shared
    // prefix, and both hide what the earlier resolver would give. The first hit ends the search.
    Localization::SetResolver([before](const std::string& key) -> std::optional<std::string> {
        // Works on a copy because the key is const and is needed unchanged for the earlier
        // resolver at the end. Each dot becomes a slash, since paths separate their parts with
        // slashes while keys may use dots: "Card.Header" gives "Card/Header", and "A.B.C" gives
        // "A/B/C". Underscores and letter case stay as they are, so "Info_FileSize" passes through
        // untouched and matches its row in the table. The replacement is one character for one, so
        // the length never changes and the loop can write in place.
        std::string path = key;
        for (char& c : path)
            if (c == '.')
                c = '/';
        // Looks under the app's own prefix first. For the key "ThemeDark" the path is
        // "Resources/ThemeDark", which is how the table's row is stored. The test asks whether a
        // text was found, not whether it has any characters, so an empty text would count as a hit
        // and end the search. The language is not chosen in this function: it passes only a path
        // and returns the text it gets. Placeholders such as {0} are still in that text, and
        // filling them in is left to the caller.
        if (auto text = SharedResources::TryGet("Resources/" + path))
            return text;
        // Reached only when the app's prefix had no text. The prefixes are tried in the order the
        // list gives them and the first hit wins, so with two prefixes that hold the same name the
        // earlier one decides. Prefix and path are joined with nothing between them, so a prefix
        // has to end with its own slash: "Lib/Resources/" and the key "Card.Header" give
        // "Lib/Resources/Card/Header", while "Lib/Resources" would give a path that runs the two
        // names together. With an empty list the loop does nothing and the search moves on.
        for (const auto& prefix : SharedResources::Prefixes())
            if (auto text = SharedResources::TryGet(prefix + path))
                return text;
        // The earlier resolver gets the original key, dots included, and not the rewritten path,
        // so it sees just what it would have seen without this layer: "Card.Header" arrives as
        // "Card.Header". The test comes first because calling an empty callback is an error. If
        // there is none, or it has no text either, the result is nullopt. No default is made up
        // here, neither the key itself nor the English text, so the caller can tell a missing text
        // from a present one.
        return before ? before(key) : std::nullopt;
    });
}

// Gives the English text whatever language the app is showing. It goes past the resolver and the
// shared resources and reads the table itself, so it works before Install and finds only the texts
// in this table. The key is the bare name: "ThemeDark" gives "Dark", while "Resources/ThemeDark"
// gives nothing. Unlike the resolver it does not turn dots into slashes, and the comparison is
// exact, including case. Placeholders come back unfilled: "Info_Bytes" gives "{0:N0} bytes". The
// result is a string of its own that the caller may change or keep.
std::optional<std::string> ViewerStrings::English(const std::string& key)
{
    // Goes through the rows from the top and stops at the first match, so if a name were entered
    // twice the upper row would win. The ten skipped characters are the prefix that the R macro
    // puts in front: "Resources/OpenFile" without them is "OpenFile". A path shorter than ten
    // characters would make substr throw std::out_of_range, so each row needs the full prefix.
    // Text 0 is the English column, which therefore has to stay first in the rows. The cost grows
    // with the number of rows, as there is no index by name.
    for (const auto& entry : Table())
        if (entry.Path.substr(10) == key)
            return std::string(entry.Texts[0]);
    // Reached when no row has this name, which includes an empty key, since each row has a name
    // after its prefix. Returning nullopt instead of an empty string keeps "no such key" apart
    // from a text that happens to be empty. A key that only the shared prefixes or the earlier
    // resolver know also ends here, because this search never leaves the table. Callers have to
    // test the result before they use the value.
    return std::nullopt;
}

} // namespace Quarnel
