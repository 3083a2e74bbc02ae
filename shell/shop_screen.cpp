/*
 * Builds the shop page and runs its offers. BuildShopScreen makes one row per offer in the
 * content, and the ShopItem on that row holds the offer's data and widgets. A click sends a
 * request through the account session; its answer comes back in a callback that frees the buttons,
 * shows a message and prepares all visible rows again, since one purchase can change what the
 * others allow. The rows share a single message panel and status text, so the latest message
 * replaces the one before.
 */
#include "shell/shop_screen.h"

#include <algorithm>

#include "engine/ui/ui_scroll_list.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/shop_rules.h"
#include "shell/account_session.h"
#include "shell/figure_preview.h"
#include "shell/localized_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

// Packs the row's fields into the form the shop rules take. A charId of -1 stands for no character
// data, as with a cosmetic.
ShopOffer ShopItem::Offer() const {
    ShopOffer offer;
    offer.id = offerId;
    offer.isCharacter = isCharacter;
    offer.charId = characterData ? characterData->charId : -1;
    offer.itemId = itemId;
    offer.price = price;
    offer.paidWithDiamonds = paidWithDiamonds;
    return offer;
}

// Price and currency badge depend on the offer alone and are set even when nobody is logged in.
// The buttons need a user; without one they stay as they were.
void ShopItem::Prepare() {
    if (priceText) priceText->text = std::to_string(price);
    if (goldBadge) goldBadge->SetActive(!paidWithDiamonds);
    if (diamondBadge) diamondBadge->SetActive(paidWithDiamonds);
    VelmoraUser* user = world().Service<AccountSession>().user();
    if (!user) return;
    const OfferButtons b = PrepareOffer(Offer(), *user, world().Service<GameContext>().content().items);
    // An offer that is no longer listed hides its whole row, so its buttons need no update.
    if (!b.listed) {
        entity().SetActive(false);
        return;
    }
    if (buyButton) buyButton->entity().SetActive(b.buy);
    if (useButton) useButton->entity().SetActive(b.use);
    if (ejectButton) ejectButton->entity().SetActive(b.eject);
}

// Goes through the parent's children, this row included. Inactive rows are skipped, so an offer
// that has left the list is not prepared again by this pass.
void ShopItem::PrepareAll() {
    if (engine::Entity* list = entity().parent())
        for (engine::Entity* row : list->children())
            if (auto* item = row->GetComponent<ShopItem>(); item && row->activeSelf()) item->Prepare();
}

// The key is translated by LocalizedText, and the suffix carries text that has no key, such as the
// reason the back-end gives for a refusal.
void ShopItem::Say(const char* key, engine::Color color, std::string suffix) {
    if (!statusText) return;
    // The panel goes and comes back, so a repeated message is seen as new.
    if (messagePanel) ui::ShowPanel(*messagePanel, false);
    statusText->color = color;
    LocalizedText::Set(*statusText, key, std::move(suffix));
    if (messagePanel) ui::ShowPanel(*messagePanel, true);
}

// Blocks this row's three buttons while a request is under way, so a second click cannot send it
// twice. Other rows stay usable.
void ShopItem::SetBusy(bool busy) {
    for (engine::UIButton* b : {buyButton, useButton, ejectButton})
        if (b) b->interactable = !busy;
}

void ShopItem::Buy() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    if (!user) return;
    // The balance is checked on the device first, so a shortfall is explained at once and no
    // request is sent. With enough money the back-end still decides.
    const Balance balance = CheckBalance(Offer(), *user);
    if (balance != Balance::Enough) {
        Say(ShortfallKey(balance).c_str(), ui::kRed);
        return;
    }
    Say("LoadingLang", ui::kMutedText);
    // The buttons are blocked before the request goes out. Were it done afterwards, an answer that
    // came at once would free them too early and they would stay blocked.
    SetBusy(true);
    // The answer may come after the shop is gone. The callback therefore holds a Ref and not a
    // bare pointer, and does nothing when Get returns null.
    engine::Ref<ShopItem> self(this);
    session.game().Buy(offerId, [self](bool ok, const std::string& message) {
        ShopItem* s = self.Get();
        if (!s) return;
        s->SetBusy(false);
        if (ok) s->Say("PurchaseSuccess", ui::kGreen);
        else s->Say("PurchaseFailed", ui::kRed, " " + message);
        // Runs after a failure as well, so the rows match the user's state whatever the answer
        // was.
        s->PrepareAll();
    });
}

// Works like Buy without the balance check, and sends the item id where Buy sends the offer id.
void ShopItem::SelectUse() {
    AccountSession& session = world().Service<AccountSession>();
    if (!session.user()) return;
    SetBusy(true);
    engine::Ref<ShopItem> self(this);
    session.game().Equip(itemId, [self](bool ok, const std::string& message) {
        ShopItem* s = self.Get();
        if (!s) return;
        s->SetBusy(false);
        if (ok) s->Say("ItemTransferSuccess", ui::kGreen);
        else s->Say("EquipFailed", ui::kRed, " " + message);
        s->PrepareAll();
    });
}

// The counterpart of SelectUse, with the same blocking and the same Ref. A refusal shows the same
// EquipFailed text as there.
void ShopItem::Eject() {
    AccountSession& session = world().Service<AccountSession>();
    if (!session.user()) return;
    SetBusy(true);
    engine::Ref<ShopItem> self(this);
    session.game().Unequip(itemId, [self](bool ok, const std::string& message) {
        ShopItem* s = self.Get();
        if (!s) return;
        s->SetBusy(false);
        if (ok) s->Say("EjectSuccess", ui::kGreen);
        else s->Say("EquipFailed", ui::kRed, " " + message);
        s->PrepareAll();
    });
}

namespace {

engine::UIProgressBar& Bar(engine::World& world, engine::Entity& row, const char* name, engine::Rect rect,
                           float value, engine::Color color) {
    auto& bar = world.CreateEntity(name, &row).AddComponent<engine::UIProgressBar>();
    bar.rect = rect;
    bar.SetValue(value);
    bar.fillColor = color;
    return bar;
}

// Fills one row. The status text and message panel belong to the page and are shared by the rows.
// Prepare is not called here: the price label stays empty until the row is enabled or another
// row's answer prepares it.
void BuildOffer(engine::World& world, engine::Entity& list, const Content& content, const ShopOffer& offer,
                engine::UIText& status, engine::Entity& messagePanel, CharacterSelector* characters) {
    engine::Entity& row = ui::Panel(world, &list, "Offer" + std::to_string(offer.id), {0, 0, 700, 96},
                                    {0.14f, 0.15f, 0.20f, 1});
    auto& item = row.AddComponent<ShopItem>();
    item.offerId = offer.id;
    item.isCharacter = offer.isCharacter;
    item.itemId = offer.itemId;
    item.price = offer.price;
    item.paidWithDiamonds = offer.paidWithDiamonds;
    item.statusText = &status;
    item.messagePanel = &messagePanel;
    item.characterSelector = characters;
    if (offer.isCharacter) {
        // The lookup may find nothing. The row is then still built, with empty bars and without a
        // name or a dressed figure.
        const CharacterData* c = FindCharacter(content.characters, offer.charId);
        item.characterData = c;
        auto& figure = world.CreateEntity("CharacterIcon", &row).AddComponent<engine::UIFigure>();
        figure.rect = {10, 6, 64, 84};
        if (c) DressPreview(figure, content, *c, nullptr);
        item.characterIcon = &figure;
        if (c) LocalizedText::Set(ui::Label(world, &row, "Name", {90, 56, 220, 30}, "", 20), c->nameKey);
        // Bars are relative to the best character in the whole content, on sale or not. With
        // health values 80, 100 and 160, the one with 100 fills 100 / 160 = 0.625 of its bar.
        // Starting both maxima at 1 rules out a division by zero.
        int maxHealth = 1;
        float maxSpeed = 1;
        for (const CharacterData& other : content.characters) {
            maxHealth = std::max(maxHealth, other.maxHealth);
            maxSpeed = std::max(maxSpeed, other.moveSpeed);
        }
        item.healthBar = &Bar(world, row, "HealthBar", {90, 34, 160, 10},
                              c ? static_cast<float>(c->maxHealth) / static_cast<float>(maxHealth) : 0, ui::kGreen);
        item.speedBar = &Bar(world, row, "SpeedBar", {90, 16, 160, 10}, c ? c->moveSpeed / maxSpeed : 0, ui::kDiamond);
        auto& weapon = world.CreateEntity("WeaponIcon", &row).AddComponent<engine::UIImage>();
        weapon.rect = {270, 14, 50, 36};
        weapon.sprite = c ? WeaponIcon(content, c->startingWeapon) : "";
        item.weaponIcon = &weapon;
    } else {
        const GameItems* cosmetic = FindItem(content.items, offer.itemId);
        // An unknown item id leaves out icon and name and keeps the default item type; price and
        // buttons are still added.
        if (cosmetic) {
            item.itemType = cosmetic->type;
            auto& icon = world.CreateEntity("ItemIcon", &row).AddComponent<engine::UIImage>();
            icon.rect = {14, 14, 68, 68};
            icon.sprite = cosmetic->picture;
            // White is the neutral tint, for items that set no colour of their own.
            icon.color = cosmetic->color.value_or(engine::Color::White());
            LocalizedText::Set(ui::Label(world, &row, "Name", {90, 34, 260, 30}, "", 20), cosmetic->nameKey);
        }
    }
    // Both badges take the same place beside the price, and Prepare leaves one of them visible.
    auto badge = [&](const char* name, const char* sprite, engine::Color color) {
        auto& image = world.CreateEntity(name, &row).AddComponent<engine::UIImage>();
        image.rect = {350, 30, 34, 34};
        image.sprite = sprite;
        image.color = color;
        return &image.entity();
    };
    item.goldBadge = badge("GoldBadge", "coin", ui::kGold);
    item.diamondBadge = badge("DiamondBadge", "gem", ui::kDiamond);
    item.priceText = &ui::Label(world, &row, "Price", {390, 32, 100, 30}, "", 22);
    auto button = [&](const char* name, const char* key, std::function<void()> click) {
        auto& b = ui::Button(world, &row, name, {540, 26, 140, 44}, "", std::move(click));
        LocalizedText::Set(*ui::Caption(b), key);
        return &b;
    };
    // The click handlers refer to the component on the row, which is the parent of these buttons.
    item.buyButton = button("Buy", "BuyButton", [&item] { item.Buy(); });
    item.useButton = button("Use", "UseButton", [&item] { item.SelectUse(); });
    item.ejectButton = button("Eject", "EjectButton", [&item] { item.Eject(); });
    // Use and take off start hidden, so buy is the button on view until Prepare has a user to go
    // by.
    item.useButton->entity().SetActive(false);
    item.ejectButton->entity().SetActive(false);
}

}  // namespace

void BuildShopScreen(engine::World& world, engine::Entity& parent, CharacterSelector* characters) {
    using engine::TextAlign;
    // Rows keep the character pointer found in this content, so the content has to live as long as
    // they do.
    const Content& content = world.Service<GameContext>().content();
    engine::Entity& page = ui::Panel(world, &parent, "Shop", {240, 20, 800, 620});
    LocalizedText::Set(ui::Label(world, &page, "Title", {0, 566, 800, 44}, "", 28, TextAlign::Center), "ShopTitle");
    // The message panel and its text come before the list because BuildOffer hands both to the
    // rows.
    engine::Entity& message = ui::Panel(world, &page, "Message", {30, 20, 560, 44}, {0, 0, 0, 0.3f});
    auto& status = ui::Label(world, &message, "Status", {10, 0, 540, 44}, "", 18);
    auto& list = world.CreateEntity("List", &page).AddComponent<engine::UIScrollList>();
    list.rect = {30, 80, 740, 476};
    list.spacing = 8;
    list.padding = 4;
    for (const ShopOffer& offer : content.shop) BuildOffer(world, list.entity(), content, offer, status, message, characters);
    auto& close = ui::Button(world, &page, "Close", {620, 20, 140, 44}, "", [&page] { ui::ShowPanel(page, false); });
    LocalizedText::Set(*ui::Caption(close), "CloseButton");
}

}  // namespace VlmTorvan
