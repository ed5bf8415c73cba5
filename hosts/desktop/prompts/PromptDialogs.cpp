/*
 * Builds the GTK dialogs that answer the sandbox services' questions and bundles them as
 * SandboxPrompts callbacks. Each prompt fills a newDialog and passes it to show(), which returns
 * at once and ties a heap OpenDialog to the widget. The main loop later delivers the response to
 * onResponse, which calls the answer if the main queue's generation is unchanged and then destroys
 * the dialog; onDestroy frees the record. closeProcessDialogs finds the same dialogs by their data
 * key and closes them unanswered.
 */
#include "hosts/desktop/prompts/PromptDialogs.hpp"

#include "engine/MainQueue.hpp"

#include <functional>
#include <string>

namespace desktop {

namespace {

// Marks our dialogs among the toplevels, pointing at their OpenDialog.
constexpr const char* kOpenDialogKey = "vantrel-open-dialog";

// One open dialog: the process it belongs to and what its response does.
struct OpenDialog {
    // Not a reference of its own: the dialog's destroy signal is what deletes this record.
    GtkWidget* dialog = nullptr;
    std::uint64_t generation = 0;
    // Emptied before it is called, or when the dialog is closed unanswered, so it runs once at
    // most.
    std::function<void(int response)> onResponse;
    // Source id of the advert timer, 0 when none runs. A timer that ends by itself must set it
    // back to 0.
    guint countdown = 0;
};

void onResponse(GtkDialog*, int response, gpointer data)
{
    auto* open = static_cast<OpenDialog*>(data);
    // The answer belongs to the process that asked; a later one never hears it.
    if (open->generation == engine::mainQueue().generation() && open->onResponse) {
        // Moved out first, so a second response arriving while the answer runs finds nothing to
        // call.
        auto answer = std::move(open->onResponse);
        open->onResponse = nullptr;
        answer(response);
    }
    // This runs onDestroy, which deletes the record: nothing may touch open after it.
    gtk_widget_destroy(open->dialog);
}

void onDestroy(GtkWidget*, gpointer data)
{
    auto* open = static_cast<OpenDialog*>(data);
    // A timer left running would tick on with a countdown that goes away with the dialog.
    if (open->countdown)
        g_source_remove(open->countdown);
    delete open;
}

// A dialog of a test service: its title says so, and so does the first line inside.
GtkWidget* newDialog(GtkWindow* parent, const std::string& title)
{
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A dialog that goes with its parent gets no response, so its answer is not called.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(dialog), 12);
    GtkWidget* marker = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(marker), "<b>Test service</b> — nothing here is real");
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), marker, FALSE, FALSE, 6);
    return dialog;
}

// The text is set plain, not as markup, so "&" or "<" in a product or network name shows as it is.
// The label is returned for callers that rewrite it later, as the advert countdown does.
GtkWidget* addText(GtkWidget* dialog, const std::string& text)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label, FALSE, FALSE, 6);
    return label;
}

// Shows the dialog and hands each response (a button's id, or GTK_RESPONSE_DELETE_EVENT
// when the window is closed) to onResponse once.
OpenDialog* show(GtkWidget* dialog, std::function<void(int)> respond)
{
    // The generation is read as the dialog opens, for onResponse to compare. The returned record
    // belongs to the dialog and is valid only until that is destroyed.
    auto* open = new OpenDialog{dialog, engine::mainQueue().generation(), std::move(respond)};
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), open);
    g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), open);
    g_object_set_data(G_OBJECT(dialog), kOpenDialogKey, open);
    gtk_widget_show_all(dialog);
    return open;
}

// An absent value prints as "-", but one that is present and empty stays empty.
std::string text(const std::optional<std::string>& value, const char* otherwise = "-")
{
    return value.value_or(otherwise);
}

// GTK's predefined responses are negative, so the positive ids for the account buttons cannot
// collide with them or with the window's close.
enum Response : int {
    kYes = GTK_RESPONSE_ACCEPT,
    kNo = GTK_RESPONSE_CANCEL,
    kKept = 1,
    kNewAccount = 2,
};

void askPurchase(GtkWindow* parent, const sdk::Product& product, std::function<void(bool)> answer)
{
    GtkWidget* dialog = newDialog(parent, "Test store — not a real purchase");
    addText(dialog, "Buy " + product.definitionId + " (" + product.storeSpecificId + ")?");
    addText(dialog, "Price: none — the test store charges nothing.");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", kNo);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Buy", kYes);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kYes);
    // Cancel and closing the window both count as a refusal.
    show(dialog, [answer = std::move(answer)](int response) { answer(response == kYes); });
}

// State of one advert dialog, owned by the dialog as object data. The timer changes it, and the
// response reads it.
struct AdvertCountdown {
    OpenDialog* open;
    GtkWidget* label;
    GtkWidget* close;
    bool rewarded; // a rewarded advert, which says when its reward is earned
    int left;
    // Set only by the tick that brings left to 0; this alone decides the outcome, for every kind
    // of advert.
    bool watched = false;
};

void showCountdown(AdvertCountdown* c)
{
    std::string line;
    if (c->watched)
        line = c->rewarded ? "Reward earned — close the advert." : "The advert is over.";
    else
        line = (c->rewarded ? "Reward in " : "The advert ends in ") + std::to_string(c->left)
            + " s. Closing it now earns nothing.";
    gtk_label_set_text(GTK_LABEL(c->label), line.c_str());
    gtk_button_set_label(GTK_BUTTON(c->close), c->watched ? "Close" : "Close now");
}

gboolean onAdvertSecond(gpointer data)
{
    auto* c = static_cast<AdvertCountdown*>(data);
    // With 3 seconds the dialog opens on 3, the first two ticks show 2 and 1, and the third
    // reaches 0 and marks the advert watched.
    if (--c->left > 0) {
        showCountdown(c);
        return G_SOURCE_CONTINUE;
    }
    c->watched = true;
    // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten here; otherwise onDestroy
    // would remove an id that no longer exists.
    c->open->countdown = 0;
    showCountdown(c);
    return G_SOURCE_REMOVE;
}

void showAdvert(GtkWindow* parent, int seconds, sdk::AdKind kind, const sdk::AdInfo& advert,
                std::function<void(sdk::SandboxAdsSdk::AdvertOutcome)> answer)
{
    GtkWidget* dialog = newDialog(parent, "Test advert — not a real advert");
    addText(dialog, sdk::adKindName(kind) + " advert of " + text(advert.networkName) + " for "
                        + text(advert.adUnitIdentifier) + " (placement " + text(advert.placement) + ")");
    GtkWidget* label = addText(dialog, "");
    GtkWidget* close = gtk_dialog_add_button(GTK_DIALOG(dialog), "Close now", kNo);
    // At least one second, so 0 or a negative setting still counts down. The record pointer starts
    // null because the response function needs the countdown before show() can return the record.
    auto* countdown = new AdvertCountdown{nullptr, label, close, kind == sdk::AdKind::Rewarded, std::max(1, seconds)};
    // The outcome is read when the player closes it: rewarded only once watched to the end.
    countdown->open = show(dialog, [countdown, answer = std::move(answer)](int) {
        answer({countdown->watched});
    });
    // Object data is freed when the dialog is finalized, after its destroy signal has stopped the
    // timer.
    g_object_set_data_full(G_OBJECT(dialog), "vantrel-countdown", countdown,
        [](gpointer data) { delete static_cast<AdvertCountdown*>(data); });
    showCountdown(countdown);
    // Started last, once open is set, because the tick writes through it. The id is kept in the
    // record so that closing early stops the timer.
    countdown->open->countdown = g_timeout_add_seconds(1, onAdvertSecond, countdown);
}

// Makes a 15-digit id: "1" and then 14 random digits, the range's upper bound 10 being exclusive.
// The fixed first digit keeps it from starting with zero.
std::string newTestUserId()
{
    std::string id = "1";
    for (int i = 0; i < 14; ++i)
        id += static_cast<char>('0' + g_random_int_range(0, 10));
    return id;
}

void chooseAccount(GtkWindow* parent, const std::optional<std::string>& kept,
                   std::function<void(sdk::SandboxFacebookSdk::AccountChoice)> answer)
{
    GtkWidget* dialog = newDialog(parent, "Test sign-in — not a real Facebook account");
    addText(dialog, kept ? "This device keeps the test account " + *kept + "." : "This device keeps no test account.");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", kNo);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "New test account", kNewAccount);
    if (kept)
        gtk_dialog_add_button(GTK_DIALOG(dialog), ("Continue as " + *kept).c_str(), kKept);
    // The kept id is copied into the function, as the caller's reference may be gone when the
    // response comes.
    show(dialog, [kept, answer = std::move(answer)](int response) {
        // The button with this response exists only when an account is kept, so the optional holds
        // a value here. Cancel and closing the window both reach the last branch.
        if (response == kKept)
            answer({false, *kept});
        else if (response == kNewAccount)
            answer({false, kept ? newTestUserId() : ""}); // "" makes the sandbox's new account
        else
            answer({true, ""});
    });
}

void showConsentForm(GtkWindow* parent, std::function<void(std::optional<sdk::ConsentError>)> answer)
{
    GtkWidget* dialog = newDialog(parent, "Test consent form — not a real consent service");
    addText(dialog, "This app and its partners would like to use your data for personalised adverts.");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Do not consent", kNo);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Consent", kYes);
    // The form keeps the choice to itself: the app only learns that it was completed, even
    // when the player closed it.
    show(dialog, [answer = std::move(answer)](int) { answer(std::nullopt); });
}

void showReview(GtkWindow* parent, std::function<void()> closed)
{
    GtkWidget* dialog = newDialog(parent, "Test review — not a real store review");
    addText(dialog, "Enjoying the game? Rate it in the store.");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Not now", kNo);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Submit", kYes);
    // The review library never says what the player did.
    show(dialog, [closed = std::move(closed)](int) { closed(); });
}

void askPushPermission(GtkWindow* parent, std::function<void(bool)> answer)
{
    GtkWidget* dialog = newDialog(parent, "Test notifications — not a real system prompt");
    addText(dialog, "Vantrel would like to send you notifications.");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Don't allow", kNo);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Allow", kYes);
    // Only "Allow" grants the permission; closing the window counts as a refusal.
    show(dialog, [answer = std::move(answer)](int response) { answer(response == kYes); });
}

} // namespace

void closeProcessDialogs()
{
    GList* windows = gtk_window_list_toplevels();
    // The list holds no references of its own, and destroying one window can take others with it,
    // so each is held until the walk is over.
    g_list_foreach(windows, [](gpointer window, gpointer) { g_object_ref(window); }, nullptr);
    for (GList* w = windows; w; w = w->next) {
        // Other toplevels, such as the main window, lack the key and are passed over.
        if (auto* open = static_cast<OpenDialog*>(g_object_get_data(G_OBJECT(w->data), kOpenDialogKey))) {
            // Cleared before the destroy, so no answer reaches the process being closed.
            open->onResponse = nullptr;
            gtk_widget_destroy(open->dialog);
        }
    }
    g_list_free_full(windows, g_object_unref);
}

// Every callback keeps parent as a bare pointer without a reference, so none may be called after
// that window is gone. A null parent is allowed and gives dialogs with no window to belong to.
host::SandboxPrompts dialogPrompts(GtkWindow* parent, PromptDialogOptions options)
{
    host::SandboxPrompts prompts;
    prompts.purchase = [parent](const sdk::Product& product, std::function<void(bool)> answer) {
        askPurchase(parent, product, std::move(answer));
    };
    // The length is copied now; each advert shown through these prompts uses the same one.
    prompts.advert = [parent, seconds = options.advertSeconds](sdk::AdKind kind, const sdk::AdInfo& advert,
                                                               std::function<void(sdk::SandboxAdsSdk::AdvertOutcome)> answer) {
        showAdvert(parent, seconds, kind, advert, std::move(answer));
    };
    prompts.facebookAccount = [parent](const std::optional<std::string>& kept,
                                       std::function<void(sdk::SandboxFacebookSdk::AccountChoice)> answer) {
        chooseAccount(parent, kept, std::move(answer));
    };
    prompts.consentForm = [parent](std::function<void(std::optional<sdk::ConsentError>)> answer) {
        showConsentForm(parent, std::move(answer));
    };
    prompts.review = [parent](std::function<void()> closed) { showReview(parent, std::move(closed)); };
    prompts.pushPermission = [parent](std::function<void(bool)> answer) { askPushPermission(parent, std::move(answer)); };
    return prompts;
}

} // namespace desktop
