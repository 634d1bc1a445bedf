// The site the login screen checks credentials with: its base address, ending in "/".
window.ORVANE_LOGIN_SITE = "http://127.0.0.1:8082/";
