/*
 * Holds the library's user-interface texts in nine languages and finds which of them belongs to a
 * culture. Each table entry pairs a key with its texts in one fixed language order. CultureIndex
 * turns a culture name into a position in that order, and a caller applies this position to an
 * entry obtained from LibraryStrings. NativeName uses the same order for a second list, the names
 * that languages have for themselves. Cultures, the table columns and the native names therefore
 * have to change together: a language added to or moved in one of them must be added or moved in
 * the others.
 */
#include <algorithm>
#include <cctype>

#include "Ostrel.Peekora.WinUI/Resources/StringTable.h"
#include "Ostrel.Peekora.WinUI/TextRules.h"

namespace Ostrel::Peekora::WinUI::Resources {

namespace {
using TextRules::EqualsIgnoreAsciiCase;

// Cuts a culture name down to its language, the part before the first hyphen: "pt-BR" gives "pt",
// and both "zh-Hans" and "zh-Hans-CN" give "zh". The result is a view into the argument with
// nothing copied, so it is valid only as long as the characters behind the argument. CultureIndex
// uses it within a single comparison, which is well inside that time. Upper and lower case are
// left as they come, because the comparison is what deals with them.
std::string_view LanguageOf(std::string_view culture)
{
    // Without a hyphen, find returns npos and substr then takes the whole text, so "de" stays "de"
    // and an empty name stays empty. The hyphen is the sole separator: "de_AT" comes back whole
    // and is then not the same text as "de". Position 0 is valid even for an empty view, so substr
    // cannot throw here.
    return culture.substr(0, culture.find('-'));
}

// The compiler joins this prefix to the literal after it, so P "Yes" is stored as the single key
// "Ostrel.Peekora.WinUI/Resources/Yes". A second part, as in SharedGreeting/Text, belongs to the
// key as well. Each entry spells out nine texts even where they are alike, as for Tessavue,
// because position alone ties a text to its language and a gap would shift those after it.
// Placeholders must be kept in each translation while the words around them may change: "Page {0}
// of {1}" is "{0} / {1} ページ" in Japanese.
#define P "Ostrel.Peekora.WinUI/Resources/"
// en-US, de, fr, es, it, nl, pt-BR, ja, zh-Hans
const std::vector<StringEntry> table = {
    {P "LanguageSystemDefault", {"System default", "Systemstandard", "Par défaut du système", "Predeterminado del sistema", "Predefinita di sistema", "Systeemstandaard", "Padrão do sistema", "システムの既定値", "系统默认值"}},
    {P "LanguageRestartTitle", {"Restart required", "Neustart erforderlich", "Redémarrage nécessaire", "Es necesario reiniciar", "Riavvio necessario", "Opnieuw starten vereist", "Reinicialização necessária", "再起動が必要です", "需要重新启动"}},
    {P "LanguageRestartMessage", {"The new language is used everywhere after a restart. Restart now?", "Die neue Sprache gilt überall nach einem Neustart. Jetzt neu starten?", "La nouvelle langue s'applique partout après un redémarrage. Redémarrer maintenant ?", "El nuevo idioma se aplica en todas partes tras reiniciar. ¿Reiniciar ahora?", "La nuova lingua si applica ovunque dopo il riavvio. Riavviare ora?", "De nieuwe taal geldt overal na opnieuw starten. Nu opnieuw starten?", "O novo idioma vale em todo lugar após reiniciar. Reiniciar agora?", "新しい言語は再起動後にすべてに適用されます。今すぐ再起動しますか?", "重新启动后新语言将全面生效。立即重新启动吗?"}},
    {P "LanguageRestartNow", {"Restart now", "Jetzt neu starten", "Redémarrer maintenant", "Reiniciar ahora", "Riavvia ora", "Nu opnieuw starten", "Reiniciar agora", "今すぐ再起動", "立即重新启动"}},
    {P "LanguageRestartLater", {"Later", "Später", "Plus tard", "Más tarde", "Più tardi", "Later", "Mais tarde", "後で", "稍后"}},
    {P "LanguageHeader", {"Language", "Sprache", "Langue", "Idioma", "Lingua", "Taal", "Idioma", "言語", "语言"}},
    {P "LanguageDescription", {"The language of the app and of the previews in File Explorer.", "Die Sprache der App und der Vorschauen im Explorer.", "La langue de l'application et des aperçus de l'Explorateur.", "El idioma de la aplicación y de las vistas previas del Explorador.", "La lingua dell'app e delle anteprime di Esplora file.", "De taal van de app en van de voorbeelden in Verkenner.", "O idioma do aplicativo e das visualizações do Explorador.", "アプリとエクスプローラーのプレビューの言語です。", "应用和文件资源管理器预览的语言。"}},
    {P "SystemCategory", {"System", "System", "Système", "Sistema", "Sistema", "Systeem", "Sistema", "システム", "系统"}},
    {P "SoftwareCategory", {"Software", "Software", "Logiciel", "Software", "Software", "Software", "Software", "ソフトウェア", "软件"}},
    {P "GraphicsCategory", {"Graphics", "Grafik", "Graphisme", "Gráficos", "Grafica", "Grafisch", "Gráficos", "グラフィックス", "图形"}},
    {P "ApplicationCategory", {"Application", "Anwendung", "Application", "Aplicación", "Applicazione", "Toepassing", "Aplicativo", "アプリケーション", "应用程序"}},
    {P "ProcessCategory", {"Process", "Prozess", "Processus", "Proceso", "Processo", "Proces", "Processo", "プロセス", "进程"}},
    {P "NoneDetected", {"None detected", "Keine erkannt", "Aucune détectée", "Ninguna detectada", "Nessuna rilevata", "Geen gedetecteerd", "Nenhuma detectada", "検出されません", "未检测到"}},
    {P "EnumLongestSide", {"Longest side", "Längste Seite", "Côté le plus long", "Lado más largo", "Lato più lungo", "Langste zijde", "Lado mais longo", "長辺", "最长边"}},
    {P "EnumSmallestSide", {"Smallest side", "Kürzeste Seite", "Côté le plus court", "Lado más corto", "Lato più corto", "Kortste zijde", "Lado mais curto", "短辺", "最短边"}},
    {P "EnumWidth", {"Width", "Breite", "Largeur", "Ancho", "Larghezza", "Breedte", "Largura", "幅", "宽度"}},
    {P "EnumHeight", {"Height", "Höhe", "Hauteur", "Alto", "Altezza", "Hoogte", "Altura", "高さ", "高度"}},
    {P "EnumNone", {"None", "Keine", "Aucun", "Ninguno", "Nessuno", "Geen", "Nenhum", "なし", "无"}},
    {P "Information", {"Information", "Information", "Information", "Información", "Informazioni", "Informatie", "Informação", "情報", "信息"}},
    {P "Warning", {"Warning", "Warnung", "Avertissement", "Advertencia", "Avviso", "Waarschuwing", "Aviso", "警告", "警告"}},
    {P "Confirm", {"Confirm", "Bestätigen", "Confirmer", "Confirmar", "Conferma", "Bevestigen", "Confirmar", "確認", "确认"}},
    {P "Yes", {"Yes", "Ja", "Oui", "Sí", "Sì", "Ja", "Sim", "はい", "是"}},
    {P "Cancel", {"Cancel", "Abbrechen", "Annuler", "Cancelar", "Annulla", "Annuleren", "Cancelar", "キャンセル", "取消"}},
    {P "CloseButton", {"Close", "Schließen", "Fermer", "Cerrar", "Chiudi", "Sluiten", "Fechar", "閉じる", "关闭"}},
    {P "ResetSettingsHeader", {"Reset settings", "Einstellungen zurücksetzen", "Réinitialiser les paramètres", "Restablecer la configuración", "Reimposta le impostazioni", "Instellingen herstellen", "Redefinir configurações", "設定のリセット", "重置设置"}},
    {P "ResetSettingsDescription", {"Puts every setting back to its default value.", "Setzt alle Einstellungen auf ihre Standardwerte zurück.", "Rétablit la valeur par défaut de chaque paramètre.", "Devuelve cada ajuste a su valor predeterminado.", "Riporta ogni impostazione al valore predefinito.", "Zet elke instelling terug op de standaardwaarde.", "Volta cada configuração ao valor padrão.", "すべての設定を既定値に戻します。", "将所有设置恢复为默认值。"}},
    {P "ResetSettingsButton", {"Reset", "Zurücksetzen", "Réinitialiser", "Restablecer", "Reimposta", "Herstellen", "Redefinir", "リセット", "重置"}},
    {P "ResetSettingsConfirm", {"Reset all settings to their default values?", "Alle Einstellungen auf die Standardwerte zurücksetzen?", "Réinitialiser tous les paramètres à leurs valeurs par défaut ?", "¿Restablecer todos los ajustes a sus valores predeterminados?", "Reimpostare tutte le impostazioni ai valori predefiniti?", "Alle instellingen terugzetten op de standaardwaarden?", "Redefinir todas as configurações para os valores padrão?", "すべての設定を既定値に戻しますか?", "将所有设置重置为默认值吗?"}},
    {P "ShellIntegrationTitle", {"Shell integration", "Shell-Integration", "Intégration au shell", "Integración con el shell", "Integrazione con la shell", "Shell-integratie", "Integração com o shell", "シェル統合", "外壳集成"}},
    {P "ShellIntegrationDescription", {"Thumbnails, previews and properties of {0} in File Explorer.", "Miniaturen, Vorschauen und Eigenschaften von {0} im Explorer.", "Miniatures, aperçus et propriétés de {0} dans l'Explorateur.", "Miniaturas, vistas previas y propiedades de {0} en el Explorador.", "Miniature, anteprime e proprietà di {0} in Esplora file.", "Miniaturen, voorbeelden en eigenschappen van {0} in Verkenner.", "Miniaturas, visualizações e propriedades do {0} no Explorador.", "エクスプローラーでの {0} の縮小版、プレビュー、プロパティ。", "文件资源管理器中 {0} 的缩略图、预览和属性。"}},
    {P "ShellStatusNotInstalled", {"Not installed", "Nicht installiert", "Non installée", "No instalada", "Non installata", "Niet geïnstalleerd", "Não instalada", "未インストール", "未安装"}},
    {P "ShellStatusUpdateAvailable", {"Installed, an update is available", "Installiert, ein Update ist verfügbar", "Installée, une mise à jour est disponible", "Instalada, hay una actualización", "Installata, è disponibile un aggiornamento", "Geïnstalleerd, er is een update", "Instalada, há uma atualização", "インストール済み、更新があります", "已安装,有可用更新"}},
    {P "ShellStatusInstalled", {"Installed", "Installiert", "Installée", "Instalada", "Installata", "Geïnstalleerd", "Instalada", "インストール済み", "已安装"}},
    {P "ShellBusy", {"Working…", "Wird ausgeführt…", "En cours…", "En curso…", "In corso…", "Bezig…", "Em andamento…", "処理中…", "正在处理…"}},
    {P "ShellInstall", {"Install", "Installieren", "Installer", "Instalar", "Installa", "Installeren", "Instalar", "インストール", "安装"}},
    {P "ShellUpdate", {"Update", "Aktualisieren", "Mettre à jour", "Actualizar", "Aggiorna", "Bijwerken", "Atualizar", "更新", "更新"}},
    {P "ShellReinstall", {"Reinstall", "Neu installieren", "Réinstaller", "Reinstalar", "Reinstalla", "Opnieuw installeren", "Reinstalar", "再インストール", "重新安装"}},
    {P "ShellUninstall", {"Remove", "Entfernen", "Supprimer", "Quitar", "Rimuovi", "Verwijderen", "Remover", "削除", "删除"}},
    {P "ShellInstalledMessage", {"The shell integration is installed.", "Die Shell-Integration ist installiert.", "L'intégration au shell est installée.", "La integración con el shell está instalada.", "L'integrazione con la shell è installata.", "De shell-integratie is geïnstalleerd.", "A integração com o shell está instalada.", "シェル統合をインストールしました。", "已安装外壳集成。"}},
    {P "ShellUninstalledMessage", {"The shell integration is removed.", "Die Shell-Integration ist entfernt.", "L'intégration au shell est supprimée.", "La integración con el shell se ha quitado.", "L'integrazione con la shell è stata rimossa.", "De shell-integratie is verwijderd.", "A integração com o shell foi removida.", "シェル統合を削除しました。", "已删除外壳集成。"}},
    {P "ShellFailedMessage", {"The operation did not succeed.", "Der Vorgang ist fehlgeschlagen.", "L'opération a échoué.", "La operación no se completó.", "L'operazione non è riuscita.", "De bewerking is mislukt.", "A operação não foi concluída.", "操作は成功しませんでした。", "操作未成功。"}},
    {P "SisterProductsHeader", {"More from the maker", "Mehr vom Hersteller", "Autres produits de l'éditeur", "Más del fabricante", "Altro dal produttore", "Meer van de maker", "Mais do fabricante", "同じ開発元の製品", "该开发者的更多产品"}},
    {P "SisterProductsHide", {"Hide the other products", "Andere Produkte ausblenden", "Masquer les autres produits", "Ocultar los otros productos", "Nascondi gli altri prodotti", "Andere producten verbergen", "Ocultar os outros produtos", "他の製品を表示しない", "隐藏其他产品"}},
    {P "SisterProductsStoreButton", {"Open in the Store", "Im Store öffnen", "Ouvrir dans le Store", "Abrir en Store", "Apri nello Store", "Openen in de Store", "Abrir na Loja", "ストアで開く", "在应用商店中打开"}},
    {P "SisterProductTessavueName", {"Tessavue", "Tessavue", "Tessavue", "Tessavue", "Tessavue", "Tessavue", "Tessavue", "Tessavue", "Tessavue"}},
    {P "SisterProductTessavuePitch", {"Large TIFF images, thumbnails and previews on Windows.", "Große TIFF-Bilder, Miniaturansichten und Vorschauen unter Windows.", "Grandes images TIFF, miniatures et aperçus sous Windows.", "Imágenes TIFF grandes, miniaturas y vistas previas en Windows.", "Immagini TIFF di grandi dimensioni, miniature e anteprime in Windows.", "Grote TIFF-afbeeldingen, miniaturen en voorbeelden in Windows.", "Imagens TIFF grandes, miniaturas e visualizações no Windows.", "Windows で大きな TIFF 画像、縮小版、プレビューを。", "在 Windows 上查看大型 TIFF 图像、缩略图和预览。"}},
    {P "SisterProductLumenfoldName", {"Lumenfold", "Lumenfold", "Lumenfold", "Lumenfold", "Lumenfold", "Lumenfold", "Lumenfold", "Lumenfold", "Lumenfold"}},
    {P "SisterProductLumenfoldPitch", {"HEIF and AVIF photos, thumbnails and previews on Windows.", "HEIF- und AVIF-Fotos, Miniaturansichten und Vorschauen unter Windows.", "Photos HEIF et AVIF, miniatures et aperçus sous Windows.", "Fotos HEIF y AVIF, miniaturas y vistas previas en Windows.", "Foto HEIF e AVIF, miniature e anteprime in Windows.", "HEIF- en AVIF-foto's, miniaturen en voorbeelden in Windows.", "Fotos HEIF e AVIF, miniaturas e visualizações no Windows.", "Windows で HEIF と AVIF の写真、縮小版、プレビューを。", "在 Windows 上查看 HEIF 和 AVIF 照片、缩略图和预览。"}},
    {P "SharedGreeting/Text", {"Hello from the library", "Hallo aus der Bibliothek", "Bonjour de la bibliothèque", "Hola desde la biblioteca", "Ciao dalla libreria", "Hallo vanuit de bibliotheek", "Olá da biblioteca", "ライブラリからこんにちは", "来自库的问候"}},
    {P "OverridableLabel/Text", {"Library label", "Bibliotheksbeschriftung", "Libellé de la bibliothèque", "Etiqueta de la biblioteca", "Etichetta della libreria", "Bibliotheeklabel", "Rótulo da biblioteca", "ライブラリのラベル", "库标签"}},
    {P "SharedClose/Content", {"Close", "Schließen", "Fermer", "Cerrar", "Chiudi", "Sluiten", "Fechar", "閉じる", "关闭"}},
    {P "RecentFilesTitle", {"Recent files", "Zuletzt verwendet", "Fichiers récents", "Archivos recientes", "File recenti", "Recente bestanden", "Arquivos recentes", "最近使ったファイル", "最近的文件"}},
    {P "RecentFilesClear", {"Clear the list", "Liste leeren", "Vider la liste", "Vaciar la lista", "Svuota l'elenco", "Lijst wissen", "Limpar a lista", "一覧を消去", "清除列表"}},
    {P "RecentFilesRemoveMissing", {"Remove missing files", "Fehlende Dateien entfernen", "Retirer les fichiers absents", "Quitar los archivos que faltan", "Rimuovi i file mancanti", "Ontbrekende bestanden verwijderen", "Remover arquivos ausentes", "見つからないファイルを削除", "删除缺失的文件"}},
    {P "RecentFilesEmpty", {"No recent files.", "Keine zuletzt verwendeten Dateien.", "Aucun fichier récent.", "No hay archivos recientes.", "Nessun file recente.", "Geen recente bestanden.", "Nenhum arquivo recente.", "最近使ったファイルはありません。", "没有最近的文件。"}},
    {P "SysInfoTitle", {"System information", "Systeminformationen", "Informations système", "Información del sistema", "Informazioni di sistema", "Systeeminformatie", "Informações do sistema", "システム情報", "系统信息"}},
    {P "DiagnosticsHeader", {"Diagnostics", "Diagnose", "Diagnostic", "Diagnóstico", "Diagnostica", "Diagnose", "Diagnóstico", "診断", "诊断"}},
    {P "DiagnosticsDescriptionExplorer", {"Records what the app and the previews in File Explorer do, to help support.", "Zeichnet auf, was die App und die Vorschauen im Explorer tun, für den Support.", "Enregistre l'activité de l'application et des aperçus de l'Explorateur pour le support.", "Registra lo que hacen la aplicación y las vistas previas del Explorador, para el soporte.", "Registra ciò che fanno l'app e le anteprime di Esplora file, per il supporto.", "Legt vast wat de app en de voorbeelden in Verkenner doen, voor ondersteuning.", "Registra o que o aplicativo e as visualizações do Explorador fazem, para o suporte.", "サポートのため、アプリとエクスプローラーのプレビューの動作を記録します。", "记录应用和文件资源管理器预览的活动,以便支持。"}},
    {P "DiagnosticsDescriptionApp", {"Records what the app does, to help support.", "Zeichnet auf, was die App tut, für den Support.", "Enregistre l'activité de l'application pour le support.", "Registra lo que hace la aplicación, para el soporte.", "Registra ciò che fa l'app, per il supporto.", "Legt vast wat de app doet, voor ondersteuning.", "Registra o que o aplicativo faz, para o suporte.", "サポートのため、アプリの動作を記録します。", "记录应用的活动,以便支持。"}},
    {P "DiagnosticsLevelOff", {"Off", "Aus", "Désactivé", "Desactivado", "Disattivato", "Uit", "Desativado", "オフ", "关闭"}},
    {P "DiagnosticsLevelErrors", {"Errors", "Fehler", "Erreurs", "Errores", "Errori", "Fouten", "Erros", "エラー", "错误"}},
    {P "DiagnosticsLevelDetailed", {"Detailed", "Ausführlich", "Détaillé", "Detallado", "Dettagliato", "Gedetailleerd", "Detalhado", "詳細", "详细"}},
    {P "DiagnosticsUntil", {"Recording until", "Aufzeichnung bis", "Enregistrement jusqu'au", "Registrando hasta", "Registrazione fino al", "Opname tot", "Gravando até", "記録の終了", "记录截止"}},
    {P "DiagnosticsSave", {"Save report", "Bericht speichern", "Enregistrer le rapport", "Guardar informe", "Salva rapporto", "Rapport opslaan", "Salvar relatório", "レポートを保存", "保存报告"}},
    {P "DiagnosticsClear", {"Delete logs", "Protokolle löschen", "Supprimer les journaux", "Eliminar registros", "Elimina log", "Logboeken verwijderen", "Excluir logs", "ログを削除", "删除日志"}},
    {P "DiagnosticsEmpty", {"Nothing has been recorded yet.", "Es wurde noch nichts aufgezeichnet.", "Rien n'a encore été enregistré.", "Aún no se ha registrado nada.", "Non è stato ancora registrato nulla.", "Er is nog niets vastgelegd.", "Nada foi registrado ainda.", "まだ何も記録されていません。", "尚未记录任何内容。"}},
    {P "DiagnosticsFailed", {"The report could not be saved.", "Der Bericht konnte nicht gespeichert werden.", "Le rapport n'a pas pu être enregistré.", "No se pudo guardar el informe.", "Impossibile salvare il rapporto.", "Het rapport kon niet worden opgeslagen.", "Não foi possível salvar o relatório.", "レポートを保存できませんでした。", "无法保存报告。"}},
    {P "Transparent", {"Transparent", "Transparent", "Transparent", "Transparente", "Trasparente", "Transparant", "Transparente", "透過", "透明"}},
    {P "Opaque", {"Opaque", "Deckend", "Opaque", "Opaco", "Opaco", "Dekkend", "Opaco", "不透明", "不透明"}},
    {P "TokenMenuInsert", {"Insert", "Einfügen", "Insérer", "Insertar", "Inserisci", "Invoegen", "Inserir", "挿入", "插入"}},
    {P "FolderNotExists", {"The folder does not exist.", "Der Ordner existiert nicht.", "Le dossier n'existe pas.", "La carpeta no existe.", "La cartella non esiste.", "De map bestaat niet.", "A pasta não existe.", "フォルダーが存在しません。", "文件夹不存在。"}},
    {P "FrameSelectionSyntax", {"\"{0}\" is not a frame, a range or a time.", "\"{0}\" ist weder ein Bild noch ein Bereich oder eine Zeit.", "« {0} » n'est ni une image, ni une plage, ni une durée.", "\"{0}\" no es un fotograma, un intervalo ni un tiempo.", "\"{0}\" non è un fotogramma, un intervallo o un tempo.", "\"{0}\" is geen frame, bereik of tijd.", "\"{0}\" não é um quadro, um intervalo nem um tempo.", "「{0}」はフレーム、範囲、時間のいずれでもありません。", "“{0}”不是帧、范围或时间。"}},
    {P "FrameSelectionOutOfRange", {"\"{0}\" lies outside frames 1 to {1}.", "\"{0}\" liegt außerhalb der Bilder 1 bis {1}.", "« {0} » est hors des images 1 à {1}.", "\"{0}\" está fuera de los fotogramas 1 a {1}.", "\"{0}\" è fuori dai fotogrammi da 1 a {1}.", "\"{0}\" valt buiten frames 1 tot en met {1}.", "\"{0}\" está fora dos quadros 1 a {1}.", "「{0}」はフレーム 1 ～ {1} の範囲外です。", "“{0}”超出了第 1 到 {1} 帧。"}},
    {P "FrameSelectionReversed", {"\"{0}\" ends before it starts.", "\"{0}\" endet vor seinem Anfang.", "« {0} » se termine avant de commencer.", "\"{0}\" termina antes de empezar.", "\"{0}\" finisce prima di iniziare.", "\"{0}\" eindigt voordat het begint.", "\"{0}\" termina antes de começar.", "「{0}」は開始より前に終了しています。", "“{0}”的结束早于开始。"}},
    {P "FrameSelectionNoFrameRate", {"\"{0}\" is a time, but the source has no frame rate.", "\"{0}\" ist eine Zeit, aber die Quelle hat keine Bildrate.", "« {0} » est une durée, mais la source n'a pas de fréquence d'images.", "\"{0}\" es un tiempo, pero el origen no tiene velocidad de fotogramas.", "\"{0}\" è un tempo, ma la sorgente non ha una frequenza dei fotogrammi.", "\"{0}\" is een tijd, maar de bron heeft geen framesnelheid.", "\"{0}\" é um tempo, mas a origem não tem taxa de quadros.", "「{0}」は時間ですが、ソースにフレーム レートがありません。", "“{0}”是时间,但源没有帧速率。"}},
    {P "FrameSelectionMixed", {"\"{0}\" mixes a frame and a time.", "\"{0}\" mischt ein Bild und eine Zeit.", "« {0} » mélange une image et une durée.", "\"{0}\" mezcla un fotograma y un tiempo.", "\"{0}\" mescola un fotogramma e un tempo.", "\"{0}\" mengt een frame en een tijd.", "\"{0}\" mistura um quadro e um tempo.", "「{0}」はフレームと時間が混在しています。", "“{0}”混用了帧和时间。"}},
    {P "FrameSelectionDurationFormat", {"Frames: {0} ({1})", "Bilder: {0} ({1})", "Images : {0} ({1})", "Fotogramas: {0} ({1})", "Fotogrammi: {0} ({1})", "Frames: {0} ({1})", "Quadros: {0} ({1})", "フレーム数: {0} ({1})", "帧数:{0}({1})"}},
    {P "FrameSelectionCountFormat", {"Frames: {0}", "Bilder: {0}", "Images : {0}", "Fotogramas: {0}", "Fotogrammi: {0}", "Frames: {0}", "Quadros: {0}", "フレーム数: {0}", "帧数:{0}"}},
    {P "ProgressCancelTitle", {"Cancel the export?", "Export abbrechen?", "Annuler l'exportation ?", "¿Cancelar la exportación?", "Annullare l'esportazione?", "Export annuleren?", "Cancelar a exportação?", "エクスポートをキャンセルしますか?", "取消导出吗?"}},
    {P "ProgressCancelText", {"Files written so far are deleted. Choose Stop instead to keep them.", "Bereits geschriebene Dateien werden gelöscht. Wählen Sie stattdessen Anhalten, um sie zu behalten.", "Les fichiers déjà écrits sont supprimés. Choisissez Arrêter pour les conserver.", "Se eliminan los archivos ya escritos. Elija Detener para conservarlos.", "I file già scritti vengono eliminati. Scegli Interrompi per conservarli.", "Al geschreven bestanden worden verwijderd. Kies Stoppen om ze te bewaren.", "Os arquivos já gravados são excluídos. Escolha Parar para mantê-los.", "書き込み済みのファイルは削除されます。残すには [停止] を選んでください。", "已写入的文件将被删除。若要保留,请改选“停止”。"}},
    {P "ProgressCancelConfirm", {"Cancel export", "Export abbrechen", "Annuler l'exportation", "Cancelar exportación", "Annulla esportazione", "Export annuleren", "Cancelar exportação", "エクスポートをキャンセル", "取消导出"}},
    {P "ProgressCancelKeepGoing", {"Keep going", "Weitermachen", "Continuer", "Continuar", "Continua", "Doorgaan", "Continuar", "続行", "继续"}},
    {P "ProgressStop", {"Stop", "Anhalten", "Arrêter", "Detener", "Interrompi", "Stoppen", "Parar", "停止", "停止"}},
    {P "ProgressCancel", {"Cancel", "Abbrechen", "Annuler", "Cancelar", "Annulla", "Annuleren", "Cancelar", "キャンセル", "取消"}},
    {P "ExportLinesAdd", {"Add size", "Größe hinzufügen", "Ajouter une taille", "Agregar tamaño", "Aggiungi dimensione", "Formaat toevoegen", "Adicionar tamanho", "サイズを追加", "添加尺寸"}},
    {P "ExportLinesClear", {"Remove all", "Alle entfernen", "Tout supprimer", "Quitar todo", "Rimuovi tutto", "Alles verwijderen", "Remover tudo", "すべて削除", "全部删除"}},
    {P "ExportLinesRemove", {"Remove", "Entfernen", "Supprimer", "Quitar", "Rimuovi", "Verwijderen", "Remover", "削除", "删除"}},
    {P "OutputFolderHeader", {"Output folder", "Zielordner", "Dossier de sortie", "Carpeta de salida", "Cartella di destinazione", "Uitvoermap", "Pasta de saída", "出力フォルダー", "输出文件夹"}},
    {P "OutputBrowse", {"Browse…", "Durchsuchen…", "Parcourir…", "Examinar…", "Sfoglia…", "Bladeren…", "Procurar…", "参照…", "浏览…"}},
    {P "OutputOpenFolder", {"Open folder", "Ordner öffnen", "Ouvrir le dossier", "Abrir carpeta", "Apri cartella", "Map openen", "Abrir pasta", "フォルダーを開く", "打开文件夹"}},
    {P "OutputOverwrite", {"Overwrite existing files", "Vorhandene Dateien überschreiben", "Remplacer les fichiers existants", "Sobrescribir archivos existentes", "Sovrascrivi i file esistenti", "Bestaande bestanden overschrijven", "Substituir arquivos existentes", "既存のファイルを上書き", "覆盖现有文件"}},
    {P "OutputKeepMetadata", {"Keep metadata", "Metadaten behalten", "Conserver les métadonnées", "Conservar metadatos", "Mantieni i metadati", "Metagegevens behouden", "Manter metadados", "メタデータを保持", "保留元数据"}},
    {P "PrintPreviewPageFormat", {"Page {0} of {1}", "Seite {0} von {1}", "Page {0} sur {1}", "Página {0} de {1}", "Pagina {0} di {1}", "Pagina {0} van {1}", "Página {0} de {1}", "{0} / {1} ページ", "第 {0} 页,共 {1} 页"}},
    {P "PrintPreviewPrevious", {"Previous page", "Vorherige Seite", "Page précédente", "Página anterior", "Pagina precedente", "Vorige pagina", "Página anterior", "前のページ", "上一页"}},
    {P "PrintPreviewNext", {"Next page", "Nächste Seite", "Page suivante", "Página siguiente", "Pagina successiva", "Volgende pagina", "Próxima página", "次のページ", "下一页"}},
};
#undef P

// NativeName uses a position in Cultures as the index here, so the names follow the order of the
// table columns. The size is fixed at nine: a tenth name would not compile, but a forgotten one
// would, leaving an empty view at the end and moving the later names to the wrong cultures.
// Entries for a regional or script variant say so, as "português (Brasil)" does for pt-BR, while
// "Deutsch" stands for the language as a whole. Each name is written in its own language and is
// the same whatever language the interface uses, so it has no place among the translated texts.
const std::array<std::string_view, 9> nativeNames = {"English (United States)", "Deutsch", "français", "español", "italiano", "Nederlands", "português (Brasil)", "日本語", "中文(简体)"};
} // namespace

// Finds the text position for a culture, first by its full name and then by its language alone.
// With the column order noted at the table, "pt-BR" gives 6 in the first pass. "pt-PT" finds
// nothing there, but both names reduce to "pt", so the second pass gives 6 too. "sv-SE" matches in
// neither pass and gives no value. Position 0 is a real result, namely English, so a caller must
// check whether there is a value and not whether the number is zero.
std::optional<size_t> CultureIndex(std::string_view culture)
{
    // The full name is compared with the whole list before any language is. A single loop making
    // both tests could stop at an earlier entry that merely shares the language, although a later
    // one matches exactly; that would matter once the list held two variants of one language. In
    // the second pass the first entry with the language wins, so the order of the list decides
    // which variant serves the other regions. With zh-Hans as the Chinese entry, "zh-TW" receives
    // its simplified texts.
    for (size_t i = 0; i < Cultures.size(); ++i)
        if (EqualsIgnoreAsciiCase(Cultures[i], culture))
            return i;
    // A regional culture of a table language ("de-AT", "fr-CA") uses the language's texts.
    for (size_t i = 0; i < Cultures.size(); ++i)
        if (EqualsIgnoreAsciiCase(LanguageOf(Cultures[i]), LanguageOf(culture)))
            return i;
    // Reached when neither the full name nor the language is listed. No default is put in here, so
    // the caller learns that the culture has no texts of its own and chooses the fallback itself.
    // Returning 0 instead would make an unknown culture look the same as English.
    return std::nullopt;
}

// Gives out the table itself and not a copy, so a call costs nothing and the reference stays valid
// until static objects are destroyed at exit. The vector is const: a caller that wants to add or
// replace texts has to do so in a container of its own. Entries come in the order they are written
// above, with no index by key, so finding one key means scanning the vector or building a map from
// it once.
const std::vector<StringEntry>& LibraryStrings()
{
    // The vector is filled during the dynamic initialisation of this source file, and the language
    // does not fix when that happens relative to static objects in other files. An initialiser
    // elsewhere that called this function could reach the vector before it is constructed. Code
    // that runs from main onwards finds it complete.
    return table;
}

// Returns what a language calls itself, for showing in a list of languages. The full name has to
// match: "de" gives "Deutsch", while "de-AT" gives an empty view although CultureIndex accepts it.
// A caller holding a regional culture can map it with CultureIndex first and pass the entry of
// Cultures at that position. The view refers to a string literal, so it stays valid for as long as
// the program runs and need not be copied.
std::string_view NativeName(std::string_view culture)
{
    // The loop is bounded by Cultures but reads nativeNames, and operator[] checks no bounds.
    // Cultures must therefore hold no more entries than there are names here, which is nine; a new
    // culture needs its name at the same position in the same change.
    for (size_t i = 0; i < Cultures.size(); ++i)
        if (EqualsIgnoreAsciiCase(Cultures[i], culture))
            return nativeNames[i];
    // A culture that is not listed gives an empty view and no error, so the caller needs something
    // else to show, for instance the culture name itself. Test for this with empty(). The data
    // pointer of this view is null, so it must not be passed on as a C string.
    return {};
}

} // namespace Ostrel::Peekora::WinUI::Resources
