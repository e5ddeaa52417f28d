// The view shown for each page id of the main layout, and the onboarding view. A page id without
// a view here leaves the view area empty.
import type { ComponentType } from 'react';
import type { PageId } from './store';
import { AccountView } from './views/AccountView';
import { DashboardView } from './views/DashboardView';
import { DictionaryView } from './views/DictionaryView';
import { HistoryView } from './views/HistoryView';
import { ModelsView } from './views/ModelsView';
import { OnboardingView } from './views/OnboardingView';
import { SettingsView } from './views/SettingsView';

export const PAGE_VIEWS: Partial<Record<PageId, ComponentType>> = {
  dashboard: DashboardView,
  history: HistoryView,
  dictionary: DictionaryView,
  models: ModelsView,
  settings: SettingsView,
  account: AccountView,
};

export const ONBOARDING_VIEW: ComponentType | null = OnboardingView;
