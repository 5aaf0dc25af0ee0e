/*
 * Picks the tray's texts for a language tag from two sources: a table searched from the most
 * specific match to the least, and a pair of fixed text sets chosen by the tag's first two
 * letters. Both end in English, so a caller gets a full set of labels for any tag. The results are
 * returned by value, so callers may keep or change them.
 */
#include "5_desktop/tray/tray_texts.hpp"

#include <array>
#include <vector>

#include "base/ascii.hpp"
#include "1_ground/context/config.hpp"
#include "1_ground/settings/language_suggestion.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace vimse::tray {

namespace {

// Every text exactly as the product shows it. Constant data: nothing to build at run time.
const std::array<TrayTableEntry, 27> kTrayTable{{
    {"ar", {"إلغاء", "التحقق من وجود تحديثات...", "نسخ آخر نص تم تفريغه", "مجلد", "اجتماع جديد", "بلا مجلد", "إنهاء", "الإعدادات...", "إيقاف الاجتماع"}},
    {"bg", {"Отказ", "Проверка за актуализации...", "Копиране на последния транскрипт", "Папка", "Нова среща", "Без папка", "Изход", "Настройки...", "Спри срещата"}},
    {"ca", {"Cancel·la", "Comprova si hi ha actualitzacions...", "Copia l'última transcripció", "Carpeta", "Reunió nova", "Sense carpeta", "Surt", "Configuració...", "Atura la reunió"}},
    {"cs", {"Zrušit", "Zkontrolovat aktualizace...", "Zkopírovat poslední přepis", "Složka", "Nová schůzka", "Bez složky", "Ukončit", "Nastavení...", "Zastavit schůzku"}},
    {"da", {"Annuller", "Tjek for opdateringer...", "Kopiér seneste transskription", "Mappe", "Nyt møde", "Ingen mappe", "Afslut", "Indstillinger...", "Stop møde"}},
    {"de", {"Abbrechen", "Nach Updates suchen...", "Letzte Transkription kopieren", "Ordner", "Neues Meeting", "Kein Ordner", "Beenden", "Einstellungen...", "Meeting beenden"}},
    {"en", {"Cancel", "Check for Updates...", "Copy Last Transcript", "Folder", "New meeting", "No folder", "Quit", "Settings...", "Stop meeting"}},
    {"es", {"Cancelar", "Buscar actualizaciones...", "Copiar la última transcripción", "Carpeta", "Nueva reunión", "Sin carpeta", "Salir", "Configuración...", "Detener reunión"}},
    {"fr", {"Annuler", "Rechercher des mises à jour...", "Copier la dernière transcription", "Dossier", "Nouvelle réunion", "Aucun dossier", "Quitter", "Paramètres...", "Arrêter la réunion"}},
    {"he", {"ביטול", "בדוק עדכונים...", "העתק את התמלול האחרון", "תיקייה", "פגישה חדשה", "ללא תיקייה", "יציאה", "הגדרות...", "עצור פגישה"}},
    {"hi", {"रद्द करें", "अपडेट जांचें...", "पिछला ट्रांसक्रिप्ट कॉपी करें", "फ़ोल्डर", "नई मीटिंग", "कोई फ़ोल्डर नहीं", "बाहर निकलें", "सेटिंग...", "मीटिंग रोकें"}},
    {"id", {"Batal", "Periksa Pembaruan...", "Salin Transkripsi Terakhir", "Folder", "Rapat baru", "Tanpa folder", "Keluar", "Pengaturan...", "Hentikan rapat"}},
    {"it", {"Annulla", "Verifica aggiornamenti...", "Copia l'ultima trascrizione", "Cartella", "Nuova riunione", "Nessuna cartella", "Esci", "Impostazioni...", "Interrompi riunione"}},
    {"ja", {"キャンセル", "アップデートを確認…", "最新の文字起こしをコピー", "フォルダ", "新しい会議", "フォルダなし", "終了", "設定…", "会議を停止"}},
    {"ko", {"취소", "업데이트 확인...", "마지막 녹음 내용 복사", "폴더", "새 회의", "폴더 없음", "종료", "설정...", "회의 중지"}},
    {"nb", {"Avbryt", "Se etter oppdateringer …", "Kopier siste tekst", "Mappe", "Nytt møte", "Ingen mappe", "Avslutt", "Innstillinger …", "Stopp møte"}},
    {"ne", {"रद्द गर्नुहोस्", "अपडेटहरू जाँच गर्नुहोस्...", "पछिल्लो ट्रान्सक्रिप्ट कपी गर्नुहोस्", "फोल्डर", "नयाँ बैठक", "फोल्डर छैन", "बाहिर निस्कनुहोस्", "सेटिङहरू...", "बैठक रोक्नुहोस्"}},
    {"nl", {"Annuleren", "Controleren op updates...", "Laatste transcriptie kopiëren", "Map", "Nieuwe vergadering", "Geen map", "Afsluiten", "Instellingen...", "Vergadering stoppen"}},
    {"pl", {"Anuluj", "Sprawdź aktualizacje...", "Kopiuj ostatnią transkrypcję", "Folder", "Nowe spotkanie", "Bez folderu", "Zamknij", "Ustawienia...", "Zatrzymaj spotkanie"}},
    {"pt", {"Cancelar", "Verificar Atualizações...", "Copiar última transcrição", "Pasta", "Nova reunião", "Sem pasta", "Sair", "Configurações...", "Parar reunião"}},
    {"ru", {"Отмена", "Проверить обновления...", "Скопировать последнюю транскрипцию", "Папка", "Новая встреча", "Без папки", "Выход", "Настройки...", "Остановить встречу"}},
    {"sv", {"Avbryt", "Sök efter uppdateringar...", "Kopiera senaste transkriptionen", "Mapp", "Nytt möte", "Ingen mapp", "Avsluta", "Inställningar...", "Stoppa möte"}},
    {"tr", {"İptal", "Güncellemeleri Kontrol Et...", "Son Transkripti Kopyala", "Klasör", "Yeni toplantı", "Klasör yok", "Çıkış", "Ayarlar...", "Toplantıyı durdur"}},
    {"uk", {"Скасувати", "Перевірити оновлення...", "Скопіювати останню транскрипцію", "Тека", "Нова зустріч", "Без теки", "Вийти", "Налаштування...", "Зупинити зустріч"}},
    {"vi", {"Hủy", "Kiểm tra cập nhật...", "Sao chép bản chép lời mới nhất", "Thư mục", "Cuộc họp mới", "Không có thư mục", "Thoát", "Cài đặt...", "Dừng cuộc họp"}},
    {"zh", {"取消", "检查更新...", "复制最新转录", "文件夹", "新会议", "无文件夹", "退出", "设置...", "停止会议"}},
    {"zh-TW", {"取消", "檢查更新...", "複製最新轉錄", "資料夾", "新會議", "無資料夾", "結束", "設定...", "停止會議"}},
}};

// Compares byte for byte, so the key must be spelled as in the table: "zh-TW" is found, "zh-tw" is
// not. The pointer refers to the constant table and stays valid; null means no such row.
const TrayTableEntry* find_exact(std::string_view key) {
  for (const auto& entry : kTrayTable)
    if (entry.key == key) return &entry;
  return nullptr;
}

const TrayTexts& english() {
  // Looked up once, at the first fallback. The "en" row must stay in the table, since every
  // unmatched language ends here and its absence panics.
  static const TrayTableEntry* const entry = find_exact("en");
  if (entry == nullptr) base::panic("English translations must exist");
  return entry->texts;
}

}  // namespace

std::span<const TrayTableEntry> tray_table() { return kTrayTable; }

TrayTexts tray_texts(std::optional<std::string_view> language) {
  if (!language) return english();
  // Tags may come with underscores or capitals: "pt_BR" becomes "pt-br", the form the steps below
  // expect.
  std::string tag = base::unicode::to_lower(*language);
  for (char& c : tag)
    if (c == '_') c = '-';
  // The whole tag is tried before it is shortened, so "zh_TW", by now "zh-tw", reaches its own
  // row. Case has to be ignored here because the table's key keeps its capitals.
  for (const auto& entry : kTrayTable)
    if (base::ascii_equal_ignoring_case(entry.key, tag)) return entry.texts;
  // Without a hyphen, find gives npos and substr keeps the whole tag. "pt-br" becomes "pt", and
  // "de" stays "de".
  std::string key = tag.substr(0, tag.find('-'));
  // The script has to be settled before the lookup by primary subtag. A tag that implies
  // traditional characters would otherwise be cut to "zh" and get the simplified row.
  if (const auto script = chinese_script_for_tag(tag)) {
    switch (*script) {
      case ChineseScript::TraditionalTw:
      // Both traditional variants share the table's one traditional row. The key is written with
      // its capitals because find_exact compares exactly.
      case ChineseScript::TraditionalHk: key = "zh-TW"; break;
      case ChineseScript::Simplified: key = "zh"; break;
      // No script to choose by, so the primary subtag stays the key.
      case ChineseScript::AsTranscribed: break;
    }
  }
  // A language without a row, such as "fi", finds nothing here and gets English.
  if (const auto* found = find_exact(key)) return found->texts;
  return english();
}

// Looks only at the start of the tag, so "nb-NO" and "nn" give Norwegian, while "de" gives English
// here although the tray table has a German row.
MenuTexts menu_texts(std::string_view language, std::string_view product_name) {
  const std::string lower = base::ascii_lower(language);
  // A view into lower, which therefore has to stay alive and unchanged while first is used. A tag
  // shorter than two letters gives a shorter view, not an error.
  const std::string_view first = std::string_view(lower).substr(0, 2);
  const bool norwegian = lower.size() >= 2 && (first == "nb" || first == "no" || first == "nn");
  const std::string name(product_name);
  if (norwegian) {
    // The values fill MenuTexts by position. All its fields are strings, so a swapped pair still
    // compiles and puts the wrong text on a button or question; a new field needs its text at the
    // same place in both sets.
    return MenuTexts{"Åpne " + name,
                     "Start på nytt for å oppdatere",
                     "Kontakt",
                     "Hjelp",
                     "Status",
                     "Send logg",
                     "Et møte blir tatt opp. Vil du stoppe det og avslutte?",
                     "Stopp og avslutt",
                     "Et møte blir tatt opp. Vil du stoppe det og starte på nytt?",
                     "Stopp og start på nytt",
                     "Avbryt"};
  }
  // Same order as the Norwegian set. The product name goes into the first text only.
  return MenuTexts{"Open " + name,
                   "Restart to Update",
                   "Contact",
                   "Help",
                   "Status",
                   "Send Log",
                   "A meeting is recording. Stop it and quit?",
                   "Stop and Quit",
                   "A meeting is recording. Stop it and restart?",
                   "Stop and Restart",
                   "Cancel"};
}

// Reads the settings at each call, so a changed language shows in the next texts asked for; the
// app itself isn't used.
MenuTexts localized_menu_texts(shell::App&) {
  return menu_texts(read_app_settings().app_language, context::kProductName);
}

}  // namespace vimse::tray
