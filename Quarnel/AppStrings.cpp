/*
 * Supplies the app's interface texts as one constant table that pairs a resource key with nine
 * translations. A translation is tied to its culture only by its position in the entry, so the
 * order has to be the same in every row. The table is built on the first call of Table() and the
 * same vector is handed out by reference afterwards. Code elsewhere asks for texts by key:
 * App::Handle requests ErrorOccured and ErrorReport and passes one value with each, whose place
 * the translations mark with {0}. A key must therefore be renamed here and at its callers
 * together.
 */
#include "Quarnel/AppStrings.h"

namespace Quarnel {

// clang-format off
const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry>& AppStrings::Table()
{
    // In the order of the cultures: en-US, de, fr, es, it, nl, pt-BR, ja, zh-Hans.
#define R "Resources/"
    // The macro joins the prefix to the key at compile time: R "NavHome" becomes
    // "Resources/NavHome", and HomeDetails1/Text keeps its own slash after the prefix. The space
    // after R matters, since R directly before a quote would start a raw string literal. Leaving
    // out a translation in the middle shifts those after it: without "Accueil" in NavHome,
    // "Inicio" would move from the Spanish place to the French one. Equal words, such as "Home"
    // for en-US and it, are repeated for the same reason. The texts hold non-ASCII characters in
    // ordinary literals, so the file's encoding must match what the compiler expects.
    static const std::vector<Ostrel::Peekora::WinUI::Resources::StringEntry> table = {
    {R "NavHome", {"Home", "Start", "Accueil", "Inicio", "Home", "Start", "Início", "ホーム", "主页"}},
    {R "NavImages", {"Image", "Bild", "Image", "Imagen", "Immagine", "Afbeelding", "Imagem", "画像", "图像"}},
    {R "NavExport", {"Export", "Exportieren", "Exporter", "Exportar", "Esporta", "Exporteren", "Exportar", "エクスポート", "导出"}},
    {R "NavExportPdf", {"Export to PDF", "Als PDF exportieren", "Exporter en PDF", "Exportar a PDF", "Esporta in PDF", "Exporteren naar PDF", "Exportar para PDF", "PDF にエクスポート", "导出为 PDF"}},
    {R "NavRecent", {"Recent files", "Zuletzt geöffnet", "Fichiers récents", "Archivos recientes", "File recenti", "Recente bestanden", "Arquivos recentes", "最近使ったファイル", "最近的文件"}},
    {R "NavSettings", {"Settings", "Einstellungen", "Paramètres", "Configuración", "Impostazioni", "Instellingen", "Configurações", "設定", "设置"}},
    {R "Back", {"Back", "Zurück", "Retour", "Atrás", "Indietro", "Terug", "Voltar", "戻る", "返回"}},
    {R "TogglePane", {"Menu", "Menü", "Menu", "Menú", "Menu", "Menu", "Menu", "メニュー", "菜单"}},
    {R "Jp2Files", {"JPEG 2000 images", "JPEG-2000-Bilder", "Images JPEG 2000", "Imágenes JPEG 2000", "Immagini JPEG 2000", "JPEG 2000-afbeeldingen", "Imagens JPEG 2000", "JPEG 2000 画像", "JPEG 2000 图像"}},
    {R "AllFiles", {"All files", "Alle Dateien", "Tous les fichiers", "Todos los archivos", "Tutti i file", "Alle bestanden", "Todos os arquivos", "すべてのファイル", "所有文件"}},
    {R "HomeTitle", {"Welcome to Quarnel", "Willkommen bei Quarnel", "Bienvenue dans Quarnel", "Bienvenido a Quarnel", "Benvenuto in Quarnel", "Welkom bij Quarnel", "Bem-vindo ao Quarnel", "Quarnel へようこそ", "欢迎使用 Quarnel"}},
    {R "HomeOpenFile", {"Open a JPEG 2000 file...", "JPEG-2000-Datei öffnen...", "Ouvrir un fichier JPEG 2000...", "Abrir un archivo JPEG 2000...", "Apri un file JPEG 2000...", "Een JPEG 2000-bestand openen...", "Abrir um arquivo JPEG 2000...", "JPEG 2000 ファイルを開く...", "打开 JPEG 2000 文件..."}},
    {R "HomeDetails1/Text", {
        "Quarnel shows JPEG 2000 images (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) and decodes only the part you look at, at the resolution the zoom needs. It shows the file's facts and metadata, and exports the image to PNG, JPEG, BMP, TIFF or PDF at the sizes you choose.",
        "Quarnel zeigt JPEG-2000-Bilder (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) und dekodiert nur den sichtbaren Ausschnitt in der Auflösung, die der Zoom braucht. Es zeigt die Angaben und Metadaten der Datei und exportiert das Bild als PNG, JPEG, BMP, TIFF oder PDF in den gewählten Größen.",
        "Quarnel affiche les images JPEG 2000 (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) et ne décode que la partie visible, à la résolution qu'exige le zoom. Il présente les informations et les métadonnées du fichier et exporte l'image en PNG, JPEG, BMP, TIFF ou PDF aux tailles choisies.",
        "Quarnel muestra imágenes JPEG 2000 (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) y decodifica solo la parte que se ve, con la resolución que necesita el zoom. Muestra los datos y metadatos del archivo y exporta la imagen a PNG, JPEG, BMP, TIFF o PDF en los tamaños elegidos.",
        "Quarnel mostra immagini JPEG 2000 (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) e decodifica solo la parte visibile, alla risoluzione richiesta dallo zoom. Mostra i dati e i metadati del file ed esporta l'immagine in PNG, JPEG, BMP, TIFF o PDF nelle dimensioni scelte.",
        "Quarnel toont JPEG 2000-afbeeldingen (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) en decodeert alleen het zichtbare deel, in de resolutie die de zoom nodig heeft. Het toont de gegevens en metadata van het bestand en exporteert de afbeelding naar PNG, JPEG, BMP, TIFF of PDF in de gekozen formaten.",
        "O Quarnel exibe imagens JPEG 2000 (.jp2, .j2k, .j2c, .jpc, .jpt, .jph) e decodifica apenas a parte visível, na resolução que o zoom exige. Mostra os dados e metadados do arquivo e exporta a imagem para PNG, JPEG, BMP, TIFF ou PDF nos tamanhos escolhidos.",
        "Quarnel は JPEG 2000 画像 (.jp2、.j2k、.j2c、.jpc、.jpt、.jph) を表示し、見ている部分だけをズームに必要な解像度でデコードします。ファイルの情報とメタデータを表示し、選んだサイズで PNG、JPEG、BMP、TIFF、PDF にエクスポートします。",
        "Quarnel 显示 JPEG 2000 图像（.jp2、.j2k、.j2c、.jpc、.jpt、.jph），只按缩放所需的分辨率解码可见部分。它显示文件的信息和元数据，并可按所选尺寸将图像导出为 PNG、JPEG、BMP、TIFF 或 PDF。"}},
    {R "HomeShellIntegration", {"Thumbnails and previews in File Explorer...", "Miniaturansichten und Vorschau im Explorer...", "Miniatures et aperçus dans l'Explorateur de fichiers...", "Miniaturas y vistas previas en el Explorador de archivos...", "Miniature e anteprime in Esplora file...", "Miniaturen en voorbeelden in Verkenner...", "Miniaturas e visualizações no Explorador de Arquivos...", "エクスプローラーのサムネイルとプレビュー...", "文件资源管理器中的缩略图和预览..."}},
    {R "DocumentEmpty", {"No image is open.", "Kein Bild geöffnet.", "Aucune image n'est ouverte.", "No hay ninguna imagen abierta.", "Nessuna immagine aperta.", "Er is geen afbeelding geopend.", "Nenhuma imagem aberta.", "画像が開かれていません。", "未打开图像。"}},
    {R "DocumentOpen", {"Open", "Öffnen", "Ouvrir", "Abrir", "Apri", "Openen", "Abrir", "開く", "打开"}},
    {R "DocumentClose", {"Close", "Schließen", "Fermer", "Cerrar", "Chiudi", "Sluiten", "Fechar", "閉じる", "关闭"}},
    {R "DocumentCopyPath", {"Copy path", "Pfad kopieren", "Copier le chemin", "Copiar ruta", "Copia percorso", "Pad kopiëren", "Copiar caminho", "パスをコピー", "复制路径"}},
    {R "DocumentInfo", {"Info", "Info", "Infos", "Info", "Info", "Info", "Info", "情報", "信息"}},
    {R "FitLongestSide", {"Fit", "Einpassen", "Ajuster", "Ajustar", "Adatta", "Passend", "Ajustar", "全体", "适应"}},
    {R "FitWidth", {"Width", "Breite", "Largeur", "Ancho", "Larghezza", "Breedte", "Largura", "幅", "宽度"}},
    {R "FitHeight", {"Height", "Höhe", "Hauteur", "Alto", "Altezza", "Hoogte", "Altura", "高さ", "高度"}},
    {R "ErrorOccured", {"An error occurred: {0}", "Ein Fehler ist aufgetreten: {0}", "Une erreur s'est produite : {0}", "Se produjo un error: {0}", "Si è verificato un errore: {0}", "Er is een fout opgetreden: {0}", "Ocorreu um erro: {0}", "エラーが発生しました: {0}", "发生错误：{0}"}},
    {R "ErrorReport", {"The report {0} is on your desktop; its path is on the clipboard.", "Der Bericht {0} liegt auf dem Desktop; sein Pfad ist in der Zwischenablage.", "Le rapport {0} est sur votre bureau ; son chemin est dans le presse-papiers.", "El informe {0} está en el escritorio; su ruta está en el portapapeles.", "Il rapporto {0} è sul desktop; il percorso è negli Appunti.", "Het rapport {0} staat op uw bureaublad; het pad staat op het klembord.", "O relatório {0} está na área de trabalho; o caminho está na área de transferência.", "レポート {0} をデスクトップに保存しました。パスはクリップボードにあります。", "报告 {0} 已保存到桌面，其路径已复制到剪贴板。"}},
    };
#undef R
    // The reference stays valid until static destruction, because the vector is a function-local
    // static; callers can keep it without copying the strings. Its initialization runs once even
    // when several threads make the first call together, and being const it can then be read from
    // them without a lock. The macro is undefined before this point so that its one-letter name
    // cannot replace an identifier further down. New rows belong above the closing brace of the
    // table, while the macro is still defined, and need all nine texts, with {0} kept in each
    // translation of a text that takes a value.
    return table;
}
// clang-format on

} // namespace Quarnel
