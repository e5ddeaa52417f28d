// The view shown for each page id of the main layout, and the onboarding view. A page id without
// a view here leaves the view area empty; the views register themselves in this table.
import type { ComponentType } from 'react';
import type { PageId } from './store';

export const PAGE_VIEWS: Partial<Record<PageId, ComponentType>> = {};

export const ONBOARDING_VIEW: ComponentType | null = null;
