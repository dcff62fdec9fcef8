import Plumquill

PlaceholderScreen {
    objectName: "onboardingScreen"
    title: "Set up your project"
    description: "Placeholder for onboarding: choosing or creating your Google Drive project folder will happen here."
}
