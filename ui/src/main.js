// Stand-in page until the front end lands: it only shows that the page is up.
const app = document.getElementById('app')
app.innerHTML = '<h1>Instalador Modpack - Tessarine</h1><p>Cargando…</p>'
