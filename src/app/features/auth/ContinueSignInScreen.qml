import Plumquill

// The continue-sign-in screen: the sign-in screen's layout with its "continue" wording (the
// controller is made in continue mode).
SignInScreen {}
