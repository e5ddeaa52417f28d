// The page's local-storage key that says the onboarding flow is done: the onboarding view sets
// it, the page's root reads it at start. Kept apart from both so neither imports the other.
export const SKIP_ONBOARDING_KEY = 'tlva-skip-onboarding';
