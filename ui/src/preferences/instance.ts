// The window's one preferences store.
import { PreferencesStore } from "./store";

export const preferencesStore = new PreferencesStore();
